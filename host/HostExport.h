#pragma once

// The host-facing classes are the only ones the module exports.
#define IVRA_HOST_API __attribute__((visibility("default")))
