#include "records/CJournalWriter.h"

#include "records/CRecordStore.h"

CJournalWriter::CJournalWriter(CRecordsConfig config) : config(std::move(config)) {}

CJournalWriter::~CJournalWriter()
{
    if (!thread)
        return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread->wait();
}

void CJournalWriter::Open()
{
    if (thread)
        return;
    // A QThread of Qt's own, not an adopted one: Qt frees its data when it ends.
    thread.reset(QThread::create([this] { Run(); }));
    thread->start();
}

CJournalWriter::Token CJournalWriter::Start(CJournalEntry entry)
{
    std::lock_guard lock(mutex);
    const Token token = ++lastToken;
    if (!failure.isEmpty())
        return token;
    queuedStarts.insert(token, queue.size());
    queue.append({token, {std::move(entry), std::nullopt, 0}});
    Queued();
    return token;
}

void CJournalWriter::Complete(Token token, COperationsJournal::Completion completion)
{
    std::lock_guard lock(mutex);
    if (!failure.isEmpty())
        return;
    if (const auto queued = queuedStarts.constFind(token); queued != queuedStarts.cend()) {
        queue[*queued].write.completion = std::move(completion);
        queuedStarts.erase(queued);
        return; // the thread is already told of the start
    }
    queue.append({token, {std::nullopt, std::move(completion), 0}});
    Queued();
}

void CJournalWriter::Queued()
{
    // The thread is told once per batch: when the first record comes, and when the batch is full.
    if (queue.size() == 1) {
        gatherSince = std::chrono::steady_clock::now();
        wake.notify_one();
    } else if (queue.size() == kMaxBatch) {
        wake.notify_one();
    }
}

void CJournalWriter::Flush()
{
    std::unique_lock lock(mutex);
    ++flushing;
    wake.notify_one();
    idle.wait(lock,
              [this] { return !thread || !failure.isEmpty() || (opened && queue.isEmpty() && !writing); });
    --flushing;
}

QString CJournalWriter::FailureText() const
{
    std::lock_guard lock(mutex);
    return failure;
}

void CJournalWriter::Run()
{
    // The connection belongs to this thread: opened, used and closed here.
    CRecordStore store(config);
    QString error;
    const bool usable = store.Open(error);
    {
        std::lock_guard lock(mutex);
        opened = usable;
        failure = error;
        if (!usable) {
            queue.clear();
            queuedStarts.clear();
        }
    }
    idle.notify_all();
    if (!usable)
        return;
    COperationsJournal journal(store);
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.isEmpty(); });
        if (queue.isEmpty())
            break; // stopping, and all is written
        // Records gather for a moment: most operations end within it, and go in once, completed.
        wake.wait_until(lock, gatherSince + kGather,
                        [this] { return stopping || flushing > 0 || queue.size() >= kMaxBatch; });
        // The lists trade places and keep their room: a fleet's records are not copied into fresh memory
        // (and its page faults) batch after batch.
        batch.swap(queue);
        queuedStarts.clear();
        writing = true;
        const bool failed = !failure.isEmpty();
        lock.unlock();
        if (!failed && WriteBatch(journal))
            store.Checkpoint(); // copied into the database now, so that closing the store has little left
        batch.clear();
        lock.lock();
        writing = false;
        idle.notify_all();
    }
}

bool CJournalWriter::WriteBatch(COperationsJournal& journal)
{
    writes.clear();
    tokens.clear();
    for (Pending& pending : batch) {
        if (!pending.write.start) {
            const auto started = written.constFind(pending.token);
            if (started == written.cend())
                continue; // defensive: a completion has its start written before it
            pending.write.id = *started;
            written.erase(started);
        }
        writes.append(std::move(pending.write));
        tokens.append(pending.token);
    }
    QString error;
    if (!journal.WriteAll(writes, error)) {
        std::lock_guard lock(mutex);
        failure = error;
        queue.clear();
        queuedStarts.clear();
        return false;
    }
    // The started records still to be completed, by the ids the store gave them.
    for (qsizetype n = 0; n < writes.size(); ++n) {
        if (writes[n].start && !writes[n].completion)
            written.insert(tokens[n], writes[n].start->id);
    }
    return true;
}
