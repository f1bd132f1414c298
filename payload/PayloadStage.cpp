/*
 * Chooses the LZMA or zlib reading stage from the payload's first byte, then returns the file
 * there.
 */
#include "payload/PayloadStage.h"

#include "payload/LzmaFormat.h"
#include "payload/RCFile.h"

bool PayloadStage::Choose(RCFile& file, int32_t offset)
{
    uint8_t first = 0;
    if (!file.Seek(offset))
        return false;
    lzma_ = file.ReadRaw(&first, 1) == 1 && LzmaFormat::IsLzmaPayload(first);
    // The chosen stage reads from the first byte again, including the magic.
    return file.Seek(offset);
}
