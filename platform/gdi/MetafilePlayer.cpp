/*
 * Sends a non-empty metafile to the enhanced player, or to the Windows metafile player for any
 * other kind; an empty one draws nothing.
 */
#include "MetafilePlayer.h"

#include "picture/TMetafile.h"

namespace platform::gdi {

void PlayMetafile(QPainter& painter, const picture::TMetafile& metafile)
{
    if (metafile.Empty())
        return;
    if (metafile.Kind() == picture::MetafileKind::Enhanced)
        PlayEnhancedMetafile(painter, metafile);
    else
        PlayWindowsMetafile(painter, metafile);
}

} // namespace platform::gdi
