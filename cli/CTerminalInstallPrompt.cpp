/*
 * Reads the install type and the Custom option rows from the command line, then answers the
 * install dialog's model the way a user would. It selects the dataset, then the type, then each
 * row choice, and stops with a message in error at the first step the model refuses. The password
 * is asked for only after every setting has been accepted, so a refused setting never prompts for
 * one.
 */
#include "cli/CTerminalInstallPrompt.h"

#include "apps/CInstallOptions.h"
#include "cli/CPasswordSource.h"

namespace {

// Letters and digits only, in lower case: "Date/Time Settings" and
// "date-time-settings" meet.
QString Folded(QStringView text)
{
    QString out;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

QString TypeText(CTerminalInstallPrompt::Type type)
{
    switch (type) {
    case CTerminalInstallPrompt::Type::NewInstall:
        return QStringLiteral("New Install");
    case CTerminalInstallPrompt::Type::Upgrade:
        return QStringLiteral("Upgrade");
    case CTerminalInstallPrompt::Type::Custom:
        return QStringLiteral("Custom");
    }
    // Reached only for a value outside the three enumerators; the empty text then matches no
    // offered type by name.
    return {};
}

} // namespace

bool CTerminalInstallPrompt::ReadType(const QString& text, Type& type)
{
    // The match is exact and case-sensitive, so "New" or "UPGRADE" returns false.
    if (text == u"new")
        type = Type::NewInstall;
    else if (text == u"upgrade")
        type = Type::Upgrade;
    else if (text == u"custom")
        type = Type::Custom;
    else
        return false;
    return true;
}

bool CTerminalInstallPrompt::ReadOption(const QString& text, std::pair<int, int>& rowChoice, QString& error)
{
    // The last '=' splits the text, so "a=b=app" gives the name "a=b" (folded to "ab") and the
    // choice "app".
    const qsizetype equals = text.lastIndexOf(u'=');
    const QString name = Folded(text.left(equals));
    const QString choice = text.mid(equals + 1);
    int row = -1;
    // equals > 0 keeps the loop from running when there is no '=' (-1) or the text starts with '='
    // (0), so row stays -1. If several rows fold to the same name, the last one wins.
    for (int k = 0; k < CInstallOptions::kCount && equals > 0; ++k) {
        if (Folded(CInstallOptions::RowAt(k).text) == name)
            row = k;
    }
    // The choice is compared exactly, so "App" reads as -1.
    const int value = choice == u"target"  ? CInstallOptions::UseTarget
                      : choice == u"app"   ? CInstallOptions::UseApp
                      : choice == u"reset" ? CInstallOptions::Reset
                                           : -1;
    // Either failure gives the same message, which lists every row's text so the user can copy a
    // valid name.
    if (row < 0 || value < 0) {
        QStringList rows;
        for (int k = 0; k < CInstallOptions::kCount; ++k)
            rows << CInstallOptions::RowAt(k).text.toString();
        error = QStringLiteral("--option %1: give NAME=target|app|reset with NAME one of: %2")
                    .arg(text, rows.join(QStringLiteral(", ")));
        return false;
    }
    rowChoice = {row, value};
    return true;
}

bool CTerminalInstallPrompt::AskInstall(const CInstallDialogInput& input, CInstallDialogResult& result)
{
    // Cleared first, so Error() describes only this call.
    error.clear();
    CInstallDialogModel model(input);
    // With no --dataset the model keeps the dataset it selected itself.
    if (!dataset.isEmpty()) {
        const qsizetype index = model.Datasets().indexOf(dataset);
        if (index < 0) {
            error = QStringLiteral("the app has no dataset %1 (it offers: %2)")
                        .arg(dataset, model.Datasets().join(QStringLiteral(", ")));
            return false;
        }
        model.SelectDataset(int(index));
    }
    const QString wanted = TypeText(type);
    int typeIndex = -1;
    QStringList listed;
    // Types are matched by their exact display text, and every offered text is gathered for the
    // message.
    for (int i = 0; i < model.Types().size(); ++i) {
        listed << model.Types()[i].text;
        if (model.Types()[i].text == wanted)
            typeIndex = i;
    }
    if (typeIndex < 0) {
        error =
            QStringLiteral("%1 is not offered for these machines (offered: %2)%3")
                .arg(wanted, listed.join(QStringLiteral(", ")),
                     type == Type::Upgrade  ? QStringLiteral("; Upgrade needs every machine to run the app")
                     : type == Type::Custom ? QStringLiteral("; Custom needs firmware 5 on every machine")
                                            : QString());
        return false;
    }
    model.SelectType(typeIndex);
    // Checked after SelectType, because CustomActive reflects the selected type; no row is set
    // when the type is not Custom.
    if (!rowChoices.isEmpty() && !model.CustomActive()) {
        error = QStringLiteral("--option needs --type custom");
        return false;
    }
    for (const auto& [row, choice] : rowChoices) {
        // The first row choice the model refuses stops the whole answer, naming that row and
        // choice.
        if (!model.SetRowChoice(row, choice)) {
            error = QStringLiteral("%1 does not offer \"%2\" for this app")
                        .arg(model.RowText(row), CInstallOptions::ChoiceText(choice));
            return false;
        }
    }
    QString password;
    // Get fills error itself when no password can be had.
    if (!passwords.Get(password, error))
        return false;
    // result is written only on success; every earlier return leaves it untouched.
    result = model.Accept(input.targetText, password);
    return true;
}
