#include "platform/serial_worker.h"

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace sorelvian {

SerialWorker::SerialWorker(const char* name) : name_(name) {}

void SerialWorker::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  if (!started_) {
    started_ = true;
    // The thread starts with the signal mask of the thread that makes it.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Detached: the worker may still wait for jobs while the program exits.
    std::thread([this] { serve(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  wake_.notify_one();
}

void SerialWorker::serve() {
  pthread_setname_np(pthread_self(), name_);
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty(); });
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
  }
}

}  // namespace sorelvian
