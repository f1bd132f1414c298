// WorkerThread: one job run on a thread of its own, waited for by the
// thread that started it.
//
// Start runs job(argument) on a new thread; false when no thread could be
// made (the caller then runs the job itself, or does without). A job must
// not allocate: memory that runs out ends the program through the
// starting thread's allocator, and only there. Wait waits for the job's
// end, at most `milliseconds` (kForever: until it ends); true once it has
// ended. The destructor waits for a job still running, so nothing the job
// uses goes away under it.
//
// Only the starting thread calls these; what the job writes is seen by it
// once Wait has returned true (the end of a thread orders its writes before
// the wait that sees it).
#pragma once
#include <cstdint>
#include <memory>

class WorkerThread {
public:
    static constexpr uint32_t kForever = 0xFFFFFFFFu;

    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False, starting nothing, when a job is still held or no thread can be
    // made.
    bool Start(void (*job)(void*), void* argument);
    // True once the job has ended (and at once when none was started); the
    // thread is then let go, and Start may be called again.
    bool Wait(uint32_t milliseconds);
    bool Running() const;

    // Processors that threads can run on, at least 1.
    static int32_t Processors();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};
