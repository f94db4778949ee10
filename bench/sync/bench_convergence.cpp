// Two tills of one business, each its own process with its own data folder, make the
// convergence test's operations at full size (5,000 each by default) while the stand-in
// drops and fails requests, then sync until both files are equal. Prints the time of the
// work, the time to converge and the rounds it took.
//
//   bench_convergence [operations per till] [products]

#include "convergerun.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ops = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int items = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);

    CloudStandin standin(cloudStandinProgram());
    if (!standin.start()) {
        out << "the stand-in did not start: " << standin.errorString() << "\n";
        return 1;
    }
    ConvergeRun::Result r =
        ConvergeRun::run(standin, QStringLiteral(ORVANE_CONVERGEDEVICE_PATH), ops, items, std::max(3, ops / 50));
    if (!r.error.isEmpty()) {
        out << "run failed: " << r.error << "\n";
        return 1;
    }
    const bool equal = !r.digestA.isEmpty() && r.digestA == r.digestB;
    out << 2 * ops << " operations on two tills (" << r.made << " made): work "
        << QString::number(r.workMs / 1000.0, 'f', 1) << " s; converged " << (equal ? "yes" : "NO") << " after "
        << r.rounds << " sync round(s), " << QString::number(r.convergeMs / 1000.0, 'f', 1) << " s from the end of the work; "
        << r.digestA.value(QStringLiteral("sales")).toArray().size() << " sales, "
        << r.digestA.value(QStringLiteral("purchases")).toArray().size() << " purchases, "
        << r.digestA.value(QStringLiteral("sale_returns")).toArray().size() << " returns on each\n";
    return equal ? 0 : 2;
}
