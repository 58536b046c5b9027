#pragma once

#include "cli/CTerminalPrompt.h"

#include <QStringList>

// The file commands' questions answered from tovictl's options: the backup folder (--dir), the kernel
// log's file (--out) and the firmware or I/O image (the FILE argument); messages go to standard error.
class CFileCommandPrompt : public CTerminalPrompt
{
public:
    struct Answers
    {
        QString folder;   // backup --dir
        QString saveFile; // kernel-log --out
        QString openFile; // firmware / io-firmware FILE
    };

    CFileCommandPrompt(CPasswordSource& passwords, Answers answers)
        : CTerminalPrompt(passwords), answers(std::move(answers))
    {
    }

    bool AskFolder(const QString& caption, QString& folder) override;
    bool AskOpenFile(const CFileRequest& request, QString& path) override;
    bool AskSaveFile(const CFileRequest& request, QString& path) override;
    void ShowMessage(const QString& caption, const QString& text) override;

    // The messages shown (the command refused to run, or a machine's job stopped), in order.
    const QStringList& Messages() const { return messages; }

private:
    Answers answers;
    QStringList messages;
};
