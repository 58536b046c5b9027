#pragma once

#include "apps/CInstallPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class CPasswordSource;

// The install dialog answered from tovictl's options: the dataset, the install
// type and, for Custom, the option rows, checked by the dialog's own rules; the
// admin password from its source.
class CTerminalInstallPrompt : public CInstallPrompt
{
public:
    enum class Type
    {
        NewInstall,
        Upgrade,
        Custom
    };

    CTerminalInstallPrompt(CPasswordSource& passwords, QString dataset, Type type,
                           QList<std::pair<int, int>> rowChoices)
        : passwords(passwords), dataset(std::move(dataset)), type(type), rowChoices(std::move(rowChoices))
    {
    }

    // "new", "upgrade", "custom"; false for another text.
    static bool ReadType(const QString& text, Type& type);
    // NAME=target|app|reset: the row (its text without regard to case, spaces or
    // punctuation) and the choice; false with a message when either does not
    // read.
    static bool ReadOption(const QString& text, std::pair<int, int>& rowChoice, QString& error);

    // The browser is not used: the file comes from the command line.
    bool ChooseApplication(const QString&, const QString&, QString&) override { return false; }
    bool AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result) override;

    // Why the last question was not answered.
    const QString& Error() const { return error; }

private:
    CPasswordSource& passwords;
    QString dataset;
    Type type;
    QList<std::pair<int, int>> rowChoices;
    QString error;
};
