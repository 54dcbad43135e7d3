#pragma once
// The real main window for the probe benchmarks, which can wait for the end of a pass.
#include "app/MainForm.h"

#include <QEventLoop>

class TBenchWindow : public TMainForm {
public:
    TBenchWindow()
    {
        const auto terminate = QBTH_Ping->OnTerminate;
        QBTH_Ping->OnTerminate = [this, terminate](QObject *s) {
            terminate(s);
            FLoop.quit();
        };
    }
    // The worker ends before the loop it quits is gone.
    ~TBenchWindow() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }

    // Until the running pass has ended and the window has heard of it.
    void WaitForPassEnd() { FLoop.exec(); }

private:
    QEventLoop FLoop;
};
