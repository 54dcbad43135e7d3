#pragma once
// A stop signal that an echo wait watches beside its socket, so that a request to stop ends the
// wait at once instead of after the time-out. It stays set until Reset.
namespace platform {

class TEchoStop {
public:
    TEchoStop();
    ~TEchoStop();
    TEchoStop(const TEchoStop &) = delete;
    TEchoStop &operator=(const TEchoStop &) = delete;

    // Any thread. Set wakes every wait that watches this signal, now and until Reset.
    void Set();
    void Reset();
    bool IsSet() const;

    // What a wait polls for readability; -1 when the system gave no descriptor (then the signal
    // does nothing).
    int Fd() const { return FFd; }

private:
    int FFd;
};

} // namespace platform
