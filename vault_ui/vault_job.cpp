#include "vault_ui/vault_job.h"

#include <QThread>

VaultJob::VaultJob(QObject* parent) : QObject(parent) {}

VaultJob::~VaultJob() {
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool VaultJob::start(std::function<bool()> work) {
    if (m_thread)
        return false;
    m_result = false;
    const quint64 generation = ++m_generation;
    // The result is written by the worker and read only after the thread has ended.
    m_thread = QThread::create([this, work = std::move(work)] { m_result = work(); });
    connect(m_thread, &QThread::finished, this, [this, generation] { complete(generation); });
    m_thread->start();
    return true;
}

void VaultJob::wait() {
    if (m_thread)
        complete(m_generation);
}

void VaultJob::complete(quint64 generation) {
    // The queued end of a job that wait() already completed arrives late; it must not end a newer one.
    if (!m_thread || generation != m_generation)
        return;
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    Q_EMIT finished(m_result);
}
