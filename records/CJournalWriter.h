#pragma once

#include "records/COperationsJournal.h"
#include "records/CRecordsConfig.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Writes journal records on a thread of its own, through a connection of that thread, so that a fleet's
// machines never wait for the store. Records handed over within kGather of the first one go in together,
// in one transaction, and a record that ended by then goes in once, completed: a record waits unwritten
// no longer than kGather and the transaction before it (a program killed meanwhile loses it).
//
// After each batch the log is copied into the database (SQLite), on this thread: closing the store at the
// end of a run then has little left to copy and sync.
//
// Once a write fails, nothing more is written: FailureText says why, and what is handed over is dropped.
class CJournalWriter
{
public:
    using Token = quint64;
    static constexpr std::chrono::milliseconds kGather{50};
    static constexpr qsizetype kMaxBatch = 4096; // written at once, however young

    explicit CJournalWriter(CRecordsConfig config);
    // Writes everything handed over, then stops the thread.
    ~CJournalWriter();
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Starts the thread, which opens the store; what is handed over meanwhile waits for it. A store that
    // cannot be opened is a failure like any other.
    void Open();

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

    void Queued();
    void Run();
    bool WriteBatch(COperationsJournal& journal);

    CRecordsConfig config;
    mutable std::mutex mutex;
    std::condition_variable wake; // the thread: work, or stop
    std::condition_variable idle; // Open and Flush: opened, or all written
    QList<Pending> queue;
    QHash<Token, qsizetype> queuedStarts; // starts still in the queue, by their place in it
    Token lastToken = 0;
    std::chrono::steady_clock::time_point gatherSince; // when the queue's first record came
    int flushing = 0;                                  // callers of Flush waiting
    bool opened = false;
    bool writing = false;
    bool stopping = false;
    QString failure;
    std::unique_ptr<QThread> thread;
    // The thread's own: the records written and not yet completed, and the batch being written (lists kept
    // with their room from batch to batch).
    QHash<Token, qint64> written;
    QList<Pending> batch;
    QList<COperationsJournal::Write> writes;
    QList<Token> tokens;
};
