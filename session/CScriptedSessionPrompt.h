#pragma once

#include "session/CSessionPrompt.h"

#include <QList>
#include <QStringList>
#include <optional>

// A session prompt with prepared answers, for tests and headless runs. It records what it was asked;
// an answer not prepared is a cancel.
class CScriptedSessionPrompt : public CSessionPrompt
{
public:
    bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) override;
    bool AskPassword(const QString& target, QString& password) override;
    bool AskConfigure(CConfigureSettings& settings) override;
    bool AskFolder(const QString& caption, QString& folder) override;
    bool AskOpenFile(const CFileRequest& request, QString& path) override;
    bool AskSaveFile(const CFileRequest& request, QString& path) override;
    void ShowMessage(const QString& caption, const QString& text) override
    {
        captions.append(caption);
        messages.append(text);
    }

    // A missing value (std::nullopt) is a cancel.
    void QueueRemoteSystem(std::optional<CRemoteSystemAnswer> answer) { remoteAnswers.append(answer); }
    void QueuePassword(std::optional<QString> password) { passwords.append(password); }
    // The values the operator "types": the dialog's fields after OK.
    void QueueConfigure(std::optional<CConfigureSettings> settings) { configureAnswers.append(settings); }
    // The path chosen in the next folder, open or save dialog (each kind has its own queue).
    void QueueFolder(std::optional<QString> folder) { folders.append(folder); }
    void QueueOpenFile(std::optional<QString> path) { openFiles.append(path); }
    void QueueSaveFile(std::optional<QString> path) { saveFiles.append(path); }

    QList<CRemoteSystemRequest> remoteRequests; // every Remote System request, in order
    QStringList passwordTargets;                // the target of every password question
    QList<CConfigureSettings> configureShown;   // what every Configure dialog was filled with
    QStringList folderCaptions;                 // the caption of every folder picker
    QList<CFileRequest> openRequests;           // every open dialog, in order
    QList<CFileRequest> saveRequests;           // every save dialog, in order
    QStringList messages;                       // every message shown, in order
    QStringList captions;                       // the caption of each message

private:
    QList<std::optional<CRemoteSystemAnswer>> remoteAnswers;
    QList<std::optional<QString>> passwords;
    QList<std::optional<CConfigureSettings>> configureAnswers;
    QList<std::optional<QString>> folders;
    QList<std::optional<QString>> openFiles;
    QList<std::optional<QString>> saveFiles;
};
