// Queries on several connections at once: tasks numbered 0..n-1 run on worker
// threads, each with its own HTTP connection and SfRest (the session shared:
// one that expires is signed in again once for all), and are taken one after
// the other in the order of their numbers on the calling thread. Only a few
// tasks run or wait ahead of the one taken, so what they hold does not grow
// with n.
#pragma once

#include "salesforce/SfSignIn.h"
#include "salesforce/SfTransport.h"

#include <functional>
#include <memory>

class SfQuerier;
class SfRest;

class SfQueryPool {
public:
    // Runs task k on a worker; false with failure set.
    using Task = std::function<bool(size_t k, SfQuerier& q, SfFailure& failure)>;
    // Takes task k's outcome on the calling thread; false with failure set.
    using Take = std::function<bool(size_t k, SfFailure& failure)>;
    using MakeTransport = std::function<std::unique_ptr<SfTransport>()>;

    // rest and q are the run's own: with one connection (or one task) the
    // tasks run on them, on the calling thread, as they would without a pool.
    SfQueryPool(SfRest& rest, SfQuerier& q, int connections, MakeTransport makeTransport);

    // Runs every task and takes them in order; stops at the first failure in
    // that order, of a task or of its taking (the tasks before it are taken,
    // those after it are not), or when stop says so (failure: kExitStopped).
    // Returns once no worker runs any more.
    bool Run(size_t n, const Task& task, const Take& take, const std::function<bool()>& stop,
             SfFailure& failure);

private:
    SfRest& m_rest;
    SfQuerier& m_q;
    int m_connections;
    MakeTransport m_makeTransport;
};
