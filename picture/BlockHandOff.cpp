/*
 * Passes buffers from a filling thread to a using thread under one mutex and one condition
 * variable, notifying every waiter on each change. takeFree and takeFull both wait until they have
 * work, or until a failure or stop condition releases them. A stored failure is rethrown by each
 * later call that checks it.
 */
#include "BlockHandOff.h"

namespace picture {

BlockHandOff::BlockHandOff(std::size_t buffers, std::size_t words)
{
    for (std::size_t i = 0; i < buffers; ++i) {
        m_buffers.emplace_back(words);
        m_free.push_back(i);
    }
}

std::uint32_t* BlockHandOff::takeFree()
{
    std::unique_lock lock(m_mutex);
    // Waking on failure or close as well keeps the filler from sleeping after the using side has
    // given up.
    m_changed.wait(lock, [&] { return !m_free.empty() || m_failure || m_closed; });
    rethrowLocked();
    if (m_closed)
        return nullptr;
    m_filling = m_free.back();
    m_free.pop_back();
    return m_buffers[m_filling].data();
}

void BlockHandOff::handOver(std::size_t top, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    rethrowLocked();
    m_full.push_back({m_filling, top, count});
    m_changed.notify_all();
}

void BlockHandOff::end()
{
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

std::optional<BlockHandOff::Block> BlockHandOff::takeFull()
{
    std::unique_lock lock(m_mutex);
    // The previous block goes back to the free list only here, so the user may keep using it until
    // it asks for the next.
    if (m_using) {
        m_free.push_back(*m_using);
        m_using.reset();
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return !m_full.empty() || m_failure || m_ended; });
    rethrowLocked();
    // After rethrowLocked, an empty queue can only mean end() was called and every block was
    // taken.
    if (m_full.empty())
        return std::nullopt;
    const Full full = m_full.front();
    m_full.pop_front();
    m_using = full.buffer;
    return Block{m_buffers[full.buffer].data(), full.top, full.count};
}

void BlockHandOff::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void BlockHandOff::fail(std::exception_ptr failure)
{
    std::lock_guard lock(m_mutex);
    // Only the first failure is kept.
    if (!m_failure)
        m_failure = std::move(failure);
    m_full.clear();
    m_changed.notify_all();
}

void BlockHandOff::rethrowFailure()
{
    std::lock_guard lock(m_mutex);
    rethrowLocked();
}

void BlockHandOff::rethrowLocked() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

} // namespace picture
