#include "Forms.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    destroyComponents();
    if (m_owner)
        std::erase(m_owner->m_components, this);
}

void TComponent::destroyComponents()
{
    // Each one leaves the list as it goes.
    while (!m_components.empty())
        delete m_components.back();
}

} // namespace platform
