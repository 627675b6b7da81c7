// What every backend's form does alike: its client size, the order of its tab stops and
// the handing on of a dropped file. The backend places, paints and shows.

#include "Forms.h"

#include "Application.h"

#include <algorithm>

namespace platform {

void TForm::setClientSize(int width, int height)
{
    m_clientWidth = width;
    m_clientHeight = height;
    resizeAroundClient();
}

void TForm::dropFile(const std::string& fileName)
{
    CallHandler([&] {
        if (m_onDropFile)
            m_onDropFile(this, fileName);
    });
}

// Each control says whether it takes the focus; the form does not ask what kind it is.
std::vector<TControl*> TForm::tabStops() const
{
    std::vector<TControl*> stops;
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control && control->TabStop())
            stops.push_back(control);
    std::ranges::stable_sort(stops, {}, &TControl::TabOrder);
    return stops;
}

} // namespace platform
