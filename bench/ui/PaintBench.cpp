// Painting the host list: rows whose names are megabytes long against rows with short names, in
// one run. Prints the ratios (giant against a name that just fills the row: 1 means the length of a
// name costs nothing beyond what can show).
#include "app/MainForm.h"
#include "config/ListaElementow.h"

#include <QApplication>
#include <QImage>
#include <QLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Shows nothing and probes nothing: only the list is painted.
class PaintForm : public TMainForm {
public:
    using TMainForm::OdswiezListe;

protected:
    bool ProbeHost(const QByteArray &, quint32) override { return false; }
};

// Best of several rounds of painting the whole list `paints` times, in microseconds.
double PaintMicros(PaintForm &form, int paints)
{
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < paints; ++i)
            form.lb->viewport()->grab();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / paints);
    }
    return best;
}

double Measure(PaintForm &form, qsizetype nameLength, int paints)
{
    ListaElementow.clear();
    for (int i = 0; i < 16; ++i) {
        auto e = std::make_unique<TElement_Host>(QStringLiteral("10.0.0.%1").arg(i + 1),
                                                 QString(nameLength, QLatin1Char('M')));
        e->Sts = TElement_Host::hsOK;
        ListaElementow.push_back(std::move(e));
    }
    form.OdswiezListe();
    return PaintMicros(form, paints);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PaintForm form;
    form.SetClientSize(217, 315);
    form.layout()->activate();
    const double shortName = Measure(form, 8, 200);
    const double fillingName = Measure(form, 300, 200); // just wider than the row
    const double giantName = Measure(form, 5 << 20, 200);
    std::printf("16 rows, names of 8 characters:    %9.1f us a paint\n", shortName);
    std::printf("16 rows, names of 300 characters:  %9.1f us a paint\n", fillingName);
    std::printf("16 rows, names of 5 Mi characters: %9.1f us a paint\n", giantName);
    std::printf("giant / short: %.2f   giant / row-filling: %.2f\n", giantName / shortName, giantName / fillingName);
    ListaElementow.clear();
    return 0;
}
