/*
 * Passes sample chunks from Push through a bounded queue to one worker thread, which calls the
 * sink with the mutex released. That mutex guards the queue, flags, spare buffers and stored
 * exception, and one condition variable wakes both sides. Without a worker, Push calls the sink
 * directly. Finish comes once, after the last Push, since it joins the thread.
 */
#include "audio/BackgroundWriter.h"

#include <utility>

namespace {

// A WebAssembly build without threads encodes each chunk as it comes: the
// page renders in a worker of its own, which nothing else waits on.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kOwnThread = false;
#else
constexpr bool kOwnThread = true;
#endif

}  // namespace

template <typename Sample>
BackgroundWriter<Sample>::BackgroundWriter(Sink sink, std::size_t depth) : sink_(std::move(sink)), depth_(depth)
{
    if constexpr (kOwnThread)
        thread_ = std::thread([this] { Run(); });
}

template <typename Sample>
BackgroundWriter<Sample>::~BackgroundWriter()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Needs mutex_ held. Taking the exception out of error_ means each failure is thrown once: after
// Push has thrown it, Finish does not throw it again.
template <typename Sample>
void BackgroundWriter<Sample>::RethrowLocked()
{
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
}

template <typename Sample>
void BackgroundWriter<Sample>::Push(std::span<const Sample> samples)
{
    if constexpr (!kOwnThread) {
        sink_(samples);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The depth must be at least 1, or only an error would end this wait.
    changed_.wait(lock, [&] { return queue_.size() < depth_ || error_; });
    RethrowLocked();
    std::vector<Sample> chunk;
    if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    }
    // A reused buffer keeps its capacity, so chunks of equal size soon need no allocation. At
    // depth 4 at most five buffers circulate: four queued and one in the sink.
    chunk.assign(samples.begin(), samples.end());
    queue_.push_back(std::move(chunk));
    lock.unlock();
    changed_.notify_all();
}

template <typename Sample>
void BackgroundWriter<Sample>::Finish()
{
    if constexpr (!kOwnThread)
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue alone is not enough: the last chunk leaves it before the sink runs.
        changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || error_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    RethrowLocked();
}

template <typename Sample>
void BackgroundWriter<Sample>::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        // When stopping, chunks still queued are written first.
        if (queue_.empty() || error_)
            return;
        std::vector<Sample> chunk = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            sink_(chunk);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(chunk));
        if (error) {
            error_ = error;
            queue_.clear();
        }
        changed_.notify_all();
    }
}

// The member bodies are visible only here, so another sample type needs its own line here.
template class BackgroundWriter<std::int16_t>;
template class BackgroundWriter<float>;
