#pragma once

// Blocks of words handed from the thread that fills them to the thread that uses them, so
// that reading or writing a file overlaps the work on the block before. The buffers take
// turns: one side fills a free one while the other uses a full one, in the order they were
// filled. Each side holds one buffer at a time. A failure on either side reaches the other
// at its next call.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace picture {

class BlockHandOff {
public:
    // A block as the filling side handed it over: `top` and `count` are the filler's own
    // (the rows a block holds, say, or its words).
    struct Block {
        std::uint32_t* words = nullptr;
        std::size_t top = 0;
        std::size_t count = 0;
    };

    BlockHandOff(std::size_t buffers, std::size_t words);
    BlockHandOff(const BlockHandOff&) = delete;
    BlockHandOff& operator=(const BlockHandOff&) = delete;

    // The filling side: a free buffer, once there is one; nullptr once the using side has
    // closed. Throws the using side's failure.
    std::uint32_t* takeFree();
    // The buffer from takeFree, filled.
    void handOver(std::size_t top, std::size_t count);
    // Nothing more will be handed over.
    void end();

    // The using side: the next full block, once there is one, the one before going back to
    // the free buffers; nothing after end() once every block was taken. Throws the filling
    // side's failure.
    std::optional<Block> takeFull();
    // The using side stops early: the filling side's next takeFree answers nullptr.
    void close();

    // Either side ended in this failure: the other throws it at its next call.
    void fail(std::exception_ptr failure);
    // Throws the failure, if there was one.
    void rethrowFailure();

private:
    struct Full {
        std::size_t buffer;
        std::size_t top;
        std::size_t count;
    };

    void rethrowLocked() const;

    std::vector<std::vector<std::uint32_t>> m_buffers;
    std::vector<std::size_t> m_free;
    std::deque<Full> m_full;
    std::size_t m_filling = 0;
    std::optional<std::size_t> m_using;
    bool m_ended = false;
    bool m_closed = false;
    std::exception_ptr m_failure;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace picture
