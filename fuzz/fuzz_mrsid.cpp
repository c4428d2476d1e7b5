// Fuzz entry of the MrSID codec over the platform's own kit: the input as a .sid file is
// identified and opened; a MrSID signature is recognised and refused.
#include "codecs/elevation/mrsid/MrSidFormatCodec.h"
#include "fuzz/FuzzTarget.h"

IVRA_FUZZ_TARGET(mrsid, ivrafuzz::runCodec<MrSidFormatCodec>, .viaStream = false, .deliversRows = false,
                 .fileName = "input.sid", .openUnclaimed = true)
