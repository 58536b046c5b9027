#pragma once

#include "apps/AppCipher.h"
#include "apps/CAppKeys.h"
#include "apps/CGAppSection.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// An application file ("zlk"): the tag "<abzlk>", then sections of name and data, each data packed
// and enciphered or not. Opening reads only the section table; a section is read and decoded on
// first use and then kept. A file in the whole-file form, or a plain app document, is opened as a
// container with the one section "app".
//
// Every length in the file is checked against the file's size before anything is allocated: a
// section that runs past the end of the file, or that declares an impossible unpacked length,
// yields no text.
class CGAppContainer
{
public:
    static constexpr QByteArrayView kTag = "<abzlk>";
    static constexpr QByteArrayView kAppTag = "<KVBv1>";
    static constexpr qsizetype kMaxNameLength = 127; // with the zero byte
    static constexpr qsizetype kMaxPassPhrase = 36;
    // The most sections a file may have; a file with more does not open.
    static constexpr qsizetype kMaxSections = 4096;

    explicit CGAppContainer(const CAppKeys& keys = CAppKeys::Defaults());
    virtual ~CGAppContainer();
    CGAppContainer(const CGAppContainer&) = delete;
    CGAppContainer& operator=(const CGAppContainer&) = delete;

    void SetKeys(const CAppKeys& newKeys) { keys = newKeys; }
    // Once the flag is set, sections not yet read yield no text (a reader on another thread gives up).
    void SetStopFlag(const std::atomic<bool>* flag) { stop = flag; }
    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    // Opens the file for reading and builds the section list; false (and closed) when it cannot be
    // opened or is in neither form. A file open before is closed first.
    bool Open(const QString& path);
    // Why the last Open failed, as a sentence fragment ("it has more than 4096 sections").
    const QString& OpenError() const { return openError; }
    bool IsOpen() const { return file.isOpen(); }
    bool IsSingleApp() const { return singleApp; }

    // The decoded text of the first section of that name, read on first use; none when there is no
    // such section or it cannot be read, deciphered, unpacked or converted.
    std::optional<QString> GetSectionText(QStringView name);
    // The first section of that name, read or not.
    const CGAppSection* FindSection(QStringView name) const;
    const std::vector<std::unique_ptr<CGAppSection>>& Sections() const { return sections; }
    // Whether the section's data begins with the enciphered layer, read or not.
    bool HasCipherHeader(const CGAppSection& section);

    // The app's identifier, used to decipher the sections; at most the first 36 characters are kept.
    void SetPassPhrase(QStringView text);
    const QString& PassPhrase() const { return passPhrase; }

    // Creates (truncates) the file and writes the tag.
    bool Create(const QString& path);
    // Appends a section holding the bytes as they are.
    bool WritePlainSection(QStringView name, QByteArrayView bytes);
    // Appends a section holding the bytes packed (with compress) and enciphered with the key of the
    // pass phrase. False, writing nothing, for an empty pass phrase (no key can be derived from it)
    // or when the random source fails.
    bool WritePackedSection(QStringView name, QByteArrayView bytes, QStringView sectionPassPhrase,
                            bool compress);
    // Drops the section list and closes the file; false when written data did not reach the file.
    bool Close();

    // For tests: the source of the initialisation vectors.
    void SetRandomSource(AppCipher::RandomSource source) { random = source; }

private:
    bool OpenSections(qint64 start);
    void AddSection(std::unique_ptr<CGAppSection> section);
    bool OpenWholeFile();
    bool ReadSection(CGAppSection& section);
    bool WriteSection(QStringView name, QByteArrayView data);

    CAppKeys keys;
    QFile file;
    bool writing = false;
    bool writeFailed = false;
    std::vector<std::unique_ptr<CGAppSection>> sections;
    std::unordered_map<QString, const CGAppSection*> firstByName; // the first section of each name
    QString openError;
    bool singleApp = false;
    QString passPhrase;
    AppCipher::RandomSource random = AppCipher::SystemRandom;
    const std::atomic<bool>* stop = nullptr;
};
