/*
 * Runs numbered tasks on worker threads and takes their outcomes in number order on the calling
 * thread. A worker claims the next number under the mutex, but only while that number is less than
 * ahead past the one being taken. It stores its outcome in outcomes[k] and notifies. The caller
 * waits for outcomes[taken], checking stop every 100 ms, then takes it and advances taken, which
 * lets workers claim more. Each worker has its own transport, SfRest and SfQuerier, while every
 * sign-in goes through one SharedSignIn. On any ending, cancel wakes idle workers and counts as a
 * stop for each worker's SfRest, and the caller joins all threads before returning.
 */
#include "salesforce/SfQueryPool.h"

#include "HelperContract.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The session the workers share. A worker whose token was refused signs in
// again only when no other worker did so since it got that token.
class SharedSignIn : public SfSignIn {
public:
    SharedSignIn(SfSignIn& real, const SfSession& session) : m_real(real), m_session(session) {}

    // The real sign-in runs only when the caller's token is still the shared one, meaning that
    // token was refused. A caller with an older token, or with none (a worker's fresh SfRest),
    // just gets the current shared session. The lock is held across the real sign-in, so only one
    // runs at a time.
    bool SignIn(SfTransport& http, SfSession& session, SfFailure& failure) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!session.accessToken.empty() && session.accessToken == m_session.accessToken) {
            SfSession fresh = m_session;
            if (!m_real.SignIn(http, fresh, failure))
                return false;
            m_session = fresh;
        }
        session = m_session;
        return true;
    }

private:
    SfSignIn& m_real;
    std::mutex m_mutex;
    SfSession m_session;
};

struct Outcome {
    bool done = false;
    bool ok = false;
    SfFailure failure;
};

SfFailure StoppedFailure() {
    return {"Stopped on request.", kExitStopped};
}

} // namespace

SfQueryPool::SfQueryPool(SfRest& rest, SfQuerier& q, int connections, MakeTransport makeTransport)
    : m_rest(rest), m_q(q), m_connections(connections), m_makeTransport(std::move(makeTransport)) {}

bool SfQueryPool::Run(size_t n, const Task& task, const Take& take,
                      const std::function<bool()>& stop, SfFailure& failure) {
    // Without parallelism, each task runs and is taken at once on the caller's own rest and
    // querier, with stop checked before each task.
    if (m_connections <= 1 || n <= 1) {
        for (size_t k = 0; k < n; ++k) {
            if (stop()) {
                failure = StoppedFailure();
                return false;
            }
            if (!task(k, m_q, failure) || !take(k, failure))
                return false;
        }
        return true;
    }
    const size_t workers = std::min(static_cast<size_t>(m_connections), n);
    // Tasks started past the one to take: every connection busy while the
    // caller waits, and no more held.
    const size_t ahead = workers;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Outcome> outcomes(n);
    size_t next = 0;  // the next task a worker starts
    size_t taken = 0; // the next task taken
    std::atomic<bool> cancel{false};
    SharedSignIn shared(m_rest.SignInMethod(), m_rest.Session());

    auto work = [&] {
        std::unique_ptr<SfTransport> transport = m_makeTransport();
        SfRest rest(*transport, shared, m_rest.Policy(), [&cancel] { return cancel.load(); });
        SfQuerier q(rest);
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A worker sleeps while its next claim would run more than ahead tasks past the
                // one being taken. For example, with 4 workers and taken = 2, tasks up to 5 may be
                // claimed.
                changed.wait(lock, [&] { return cancel || next >= n || next < taken + ahead; });
                if (cancel || next >= n)
                    return;
                k = next++;
            }
            SfFailure f;
            const bool ok = task(k, q, f);
            {
                std::lock_guard<std::mutex> lock(mutex);
                outcomes[k] = {true, ok, std::move(f)};
            }
            changed.notify_all();
            // A failed worker claims nothing more; the caller meets the failure when it reaches
            // task k.
            if (!ok)
                return;
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back(work);

    bool ok = true;
    while (ok && taken < n) {
        Outcome outcome;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The timed wait lets a stop be noticed at least every 100 ms, even while no task
                // finishes.
                if (changed.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return outcomes[taken].done; })) {
                    outcome = std::move(outcomes[taken]);
                    break;
                }
            }
            if (stop()) {
                // outcome.ok stays false, so a stop takes the failure path below.
                outcome.failure = StoppedFailure();
                break;
            }
        }
        if (!outcome.ok) {
            failure = std::move(outcome.failure);
            ok = false;
        } else if (!take(taken, failure)) {
            ok = false;
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++taken;
            }
            changed.notify_all();
        }
    }
    // cancel is set on every ending, success included. It wakes the workers blocked in their wait,
    // and running tasks see it through their SfRest's stop check.
    cancel = true;
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
    return ok;
}
