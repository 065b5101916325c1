#pragma once
// Hands chunks of samples to a sink that runs on a thread of its own, so
// that encoding one chunk overlaps with rendering the next: on two cores a
// FLAC render then costs little more than the render alone.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Sample: std::int16_t or float, the two kinds an audio file is written from.
template <typename Sample>
class BackgroundWriter {
public:
    using Sink = std::function<void(std::span<const Sample>)>;

    // At most `depth` chunks wait at a time: memory stays bounded however
    // far the producer runs ahead.
    explicit BackgroundWriter(Sink sink, std::size_t depth = 4);
    // Stops the thread; chunks still waiting are dropped.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a copy of `samples`, waiting while the queue is full. Rethrows
    // what the sink threw on an earlier chunk.
    void Push(std::span<const Sample> samples);

    // Waits until the sink has taken every chunk, stops the thread and
    // rethrows what the sink threw, if anything.
    void Finish();

private:
    void Run();
    void RethrowLocked();

    Sink sink_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Sample>> queue_;
    std::vector<std::vector<Sample>> spare_;  // buffers handed back, for reuse
    bool stopping_ = false;
    bool busy_ = false;  // the sink holds a chunk
    std::exception_ptr error_;
    std::thread thread_;  // last: started when everything above is ready
};

extern template class BackgroundWriter<std::int16_t>;
extern template class BackgroundWriter<float>;
