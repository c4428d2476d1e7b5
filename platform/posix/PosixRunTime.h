#pragma once

#include "core/platform/RunTimeInterface.h"

// Makes the POSIX run-time object; the caller (the session) owns it and deletes it last.
Ivra::RunTimeInterface* createPosixRunTime();
