// What every backend's controls do alike; the backend makes and draws them.

#include "Controls.h"

#include "Application.h"

namespace platform {

void TButton::clicked()
{
    CallHandler([this] {
        if (m_onClick)
            m_onClick(this);
    });
}

TImage::~TImage()
{
    m_picture.setOnChange({});
}

} // namespace platform
