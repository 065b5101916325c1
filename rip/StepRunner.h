/*
 * Worker threads take steps from one queue, run the given function on each, and put step and
 * result on a second queue. Start fills the first and Ended empties the second, both under one
 * mutex. Results come in the order steps finish, not the order they started, so each is paired
 * with its step.
 */
#pragma once
// The steps of a rip that run beside each other (renders, retags, hashes),
// on `jobs` threads; the caller takes each as it ends.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "rip/RipEngine.h"

class StepRunner {
public:
    StepRunner(unsigned jobs, std::function<RipStepResult(const RipStep&)> run) : run_(std::move(run))
    {
        // With `jobs` 0 one thread still runs, or Ended would wait forever.
        for (unsigned j = 0; j < std::max(1u, jobs); ++j)
            threads_.emplace_back([this] { Work(); });
    }
    ~StepRunner()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
    }
    void Start(RipStep step)
    {
        {
            const std::lock_guard lock(mutex_);
            queued_.push_back(std::move(step));
        }
        wake_.notify_one();
    }
    // The next step that ended, waiting for one.
    std::pair<RipStep, RipStepResult> Ended()
    {
        std::unique_lock lock(mutex_);
        // Call at most once for each Start: with no step outstanding, nothing ends this wait.
        ended_cv_.wait(lock, [&] { return !ended_.empty(); });
        auto done = std::move(ended_.front());
        ended_.pop_front();
        return done;
    }

private:
    void Work()
    {
        for (;;) {
            RipStep step;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || !queued_.empty(); });
                // Closing alone does not stop a worker: steps still queued are run first, so
                // destruction waits for them.
                if (queued_.empty())
                    return;
                step = std::move(queued_.front());
                queued_.pop_front();
            }
            // Run without the lock, so steps overlap; `run_` is shared by the threads and must
            // bear concurrent calls.
            RipStepResult result = run_(step);
            {
                const std::lock_guard lock(mutex_);
                ended_.emplace_back(std::move(step), std::move(result));
            }
            ended_cv_.notify_one();
        }
    }

    std::function<RipStepResult(const RipStep&)> run_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_cv_;
    std::deque<RipStep> queued_;
    std::deque<std::pair<RipStep, RipStepResult>> ended_;
    bool closing_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

