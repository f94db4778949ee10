// orvane-sign-release: makes the publisher's key pair and signs release records with it.
// The program trusts a release record only under the publisher's public key; the secret
// key file stays on the publisher's machine. See README.md.

#include "core/releasesignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Errors go to stderr, so redirected stdout holds only keys or records. The fixed exit code 1 is
// returned so that callers can report and leave in one statement, `return failWith(...)`.
int failWith(const QString& message)
{
    std::fprintf(stderr, "orvane-sign-release: %s\n", qPrintable(message));
    return 1;
}

// Writes by length rather than as a C string, then flushes, so that the line is handed over before
// the process ends. Callers pass the text without a line end.
void writeLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The secret seed of a key file (Base64 of 32 bytes); empty with *error on failure.
QByteArray readSeed(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1: %2").arg(path, file.errorString());
        return {};
    }
    // newKey() ends the file with a newline. The strict decoding option rejects any character
    // outside the Base64 alphabet, so without trimmed() even a freshly made key file would be
    // refused.
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The length test also turns away an empty file, which decodes to 0 bytes. A success is
    // therefore always exactly 32 bytes, and main() can take an empty result as failure.
    if (!decoded || decoded.decoded.size() != 32) {
        *error = QStringLiteral("%1 is not a key file of this tool").arg(path);
        return {};
    }
    return decoded.decoded;
}

int newKey(const QString& path)
{
    // This early test gives a clear message before any key is made. The open below with NewOnly is
    // what enforces the rule, as it also fails if the file appears in between.
    if (QFileInfo::exists(path))
        return failWith(QStringLiteral("%1 exists already; a key is never overwritten").arg(path));
    QByteArray seed;
    QByteArray publicKey;
    if (!ReleaseSignature::newKeyPair(&seed, &publicKey))
        return failWith(QStringLiteral("no key could be made"));
    // A 32-byte seed becomes 44 Base64 characters, 45 bytes with the newline. The flush pushes
    // buffered data out, so that a write error can show here and not after the key has been
    // announced.
    QFile file(path);
    // Owner-only from the first byte on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(seed.toBase64() + '\n') <= 0 || !file.flush())
        return failWith(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Printed only once the seed is written, so nobody is handed a public key whose secret half
    // was not stored.
    writeLine("ORVANE_UPDATE_PUBLIC_KEY=" + publicKey.toBase64());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-sign-release"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Signs ORVANE release records.\n"
        "  --new-key FILE                 make a key pair; prints the public key\n"
        "  --key FILE --public-key        print the public key of a key file\n"
        "  --key FILE --version V --url U (--file F | --size N --sha256 H) [...]\n"
        "                                 print the signed record {\"fields\": ...} of app_updates/latest"));
    // Only the help option is built in. Qt's own version option would claim the name --version,
    // which here carries the version of the release.
    parser.addHelpOption();
    const QCommandLineOption newKeyOption(QStringLiteral("new-key"), QStringLiteral("Make a key file."),
                                          QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("The secret key file."),
                                       QStringLiteral("file"));
    const QCommandLineOption publicKeyOption(QStringLiteral("public-key"), QStringLiteral("Print the public key."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Release version (1.2.3)."),
                                           QStringLiteral("version"));
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("https address of the installer."),
                                       QStringLiteral("url"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("The installer: its size and SHA-256 are read from it."),
                                        QStringLiteral("file"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Installer size in bytes."),
                                        QStringLiteral("bytes"));
    const QCommandLineOption shaOption(QStringLiteral("sha256"), QStringLiteral("Installer SHA-256 (hex)."),
                                       QStringLiteral("hex"));
    const QCommandLineOption notesOption(QStringLiteral("notes"), QStringLiteral("Release notes."),
                                         QStringLiteral("text"));
    const QCommandLineOption minOption(QStringLiteral("min-version"),
                                       QStringLiteral("Versions below this must update."), QStringLiteral("version"));
    const QCommandLineOption typeOption(QStringLiteral("file-type"), QStringLiteral("exe or zip."),
                                        QStringLiteral("type"));
    const QCommandLineOption mandatoryOption(QStringLiteral("mandatory"), QStringLiteral("Every version must update."));
    parser.addOptions({newKeyOption, keyOption, publicKeyOption, versionOption, urlOption, fileOption, sizeOption,
                       shaOption, notesOption, minOption, typeOption, mandatoryOption});
    // Handles --help, unknown options and missing option values by printing a message and ending
    // the process, so the code below sees only options that parsed.
    parser.process(app);

    // The modes are tried in a fixed order: --new-key wins over everything else, then --key is
    // required, then --public-key ends the run before any release option is looked at.
    if (parser.isSet(newKeyOption))
        return newKey(parser.value(newKeyOption));
    if (!parser.isSet(keyOption))
        return failWith(QStringLiteral("--key or --new-key is required (see --help)"));
    QString error;
    const QByteArray seed = readSeed(parser.value(keyOption), &error);
    if (seed.isEmpty())
        return failWith(error);
    if (parser.isSet(publicKeyOption)) {
        writeLine("ORVANE_UPDATE_PUBLIC_KEY=" + ReleaseSignature::publicKeyOf(seed).toBase64());
        return 0;
    }

    ReleaseSignature::Facts facts;
    facts.version = parser.value(versionOption).trimmed();
    facts.url = parser.value(urlOption).trimmed();
    // With --file the size and hash come from the installer itself, and --size and --sha256 are
    // ignored even if given.
    if (parser.isSet(fileOption)) {
        QFile installer(parser.value(fileOption));
        if (!installer.open(QIODevice::ReadOnly))
            return failWith(QStringLiteral("cannot read %1: %2").arg(installer.fileName(), installer.errorString()));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&installer))
            return failWith(QStringLiteral("cannot read %1").arg(installer.fileName()));
        // size() is the length of the whole file, whatever the read position, so it still holds
        // after hashing has read to the end.
        facts.size = installer.size();
        // toHex() gives 64 lower-case digits. The --sha256 branch lowers its input to match, so
        // both ways lead to the same text for the same installer.
        facts.sha256 = QString::fromLatin1(hash.result().toHex());
    } else {
        bool ok = false;
        // A missing --size yields an empty string, which does not parse, just as "12 MB" does not.
        // Both end as size 0 and go through the same check as the other facts.
        facts.size = parser.value(sizeOption).toLongLong(&ok);
        if (!ok)
            facts.size = 0;
        facts.sha256 = parser.value(shaOption).trimmed().toLower();
    }
    const QString signature = ReleaseSignature::sign(facts, seed);
    // The record is checked as the program will check it before anybody publishes it.
    if (const QString problem =
            ReleaseSignature::problem(facts, signature, QString::fromLatin1(ReleaseSignature::publicKeyOf(seed).toBase64()));
        !problem.isEmpty())
        return failWith(problem);

    // Each optional field is added only if its option was given, so an unused option leaves its
    // name out of the extras instead of adding an empty value.
    QJsonObject extras;
    if (parser.isSet(notesOption))
        extras.insert(QStringLiteral("notes"), parser.value(notesOption));
    if (parser.isSet(minOption))
        extras.insert(QStringLiteral("min_version"), parser.value(minOption).trimmed());
    if (parser.isSet(typeOption))
        extras.insert(QStringLiteral("file_type"), parser.value(typeOption).trimmed().toLower());
    if (parser.isSet(mandatoryOption))
        extras.insert(QStringLiteral("mandatory"), true);
    const QJsonObject record{{QStringLiteral("fields"), ReleaseSignature::recordFields(facts, signature, extras)}};
    // Compact JSON has no line breaks of its own, and those inside the notes are escaped as \n, so
    // the record is always a single output line.
    writeLine(QJsonDocument(record).toJson(QJsonDocument::Compact));
    return 0;
}
