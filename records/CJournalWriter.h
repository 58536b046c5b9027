#pragma once

#include "records/COperationsJournal.h"
#include "records/CRecordsConfig.h"

#include <QHash>
#include <QList>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

// Writes journal records on a thread of its own, through a connection of that thread, so that a fleet's
// machines never wait for the store. Records are written as soon as the thread is free: whatever was
// handed over while one transaction was written goes into the next, together, and a record that started
// and ended before its start was written goes in once, completed. A record waits unwritten no longer than
// the transaction before it takes.
//
// Once a write fails, nothing more is written: FailureText says why, and what is handed over is dropped.
class CJournalWriter
{
public:
    using Token = quint64;

    explicit CJournalWriter(CRecordsConfig config);
    // Writes everything handed over, then stops the thread.
    ~CJournalWriter();
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Starts the thread and waits until it has opened the store; false with the reason when it cannot.
    bool Open(QString& error);

    // Hands over a started record; the token completes it.
    Token Start(CJournalEntry entry);
    void Complete(Token token, COperationsJournal::Completion completion);
    // Waits until everything handed over so far is written, or dropped after a failure.
    void Flush();
    // Why records were not written; empty while every one went in.
    QString FailureText() const;

private:
    struct Pending
    {
        Token token = 0;
        COperationsJournal::Write write;
    };

    void Run();
    void WriteBatch(COperationsJournal& journal, QList<Pending>& batch);

    CRecordsConfig config;
    mutable std::mutex mutex;
    std::condition_variable wake; // the thread: work, or stop
    std::condition_variable idle; // Open and Flush: opened, or all written
    QList<Pending> queue;
    QHash<Token, qsizetype> queuedStarts; // starts still in the queue, by their place in it
    Token lastToken = 0;
    bool opened = false;
    bool writing = false;
    bool stopping = false;
    QString failure;
    std::thread thread;
    // The thread's own: the records written and not yet completed.
    QHash<Token, qint64> written;
};
