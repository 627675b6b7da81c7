#include "MetafilePlayer.h"

#include "picture/TMetafile.h"

namespace platform {

void PlayMetafile(QPainter& painter, const picture::TMetafile& metafile)
{
    if (metafile.Empty())
        return;
    if (metafile.Kind() == picture::MetafileKind::Enhanced)
        gdi::PlayEnhancedMetafile(painter, metafile);
    else
        gdi::PlayWindowsMetafile(painter, metafile);
}

} // namespace platform
