#pragma once

#include <QObject>

#include <functional>

class QThread;

/// Runs one slow vault operation (unlock, create, change of password) on a worker thread. The key derivation a
/// vault header asks for may take 1 GiB and 16 passes; meanwhile the window keeps painting and answering input.
/// The store the operation works on belongs to the worker until finished() arrives: the owner must not touch it.
class VaultJob : public QObject {
    Q_OBJECT
public:
    explicit VaultJob(QObject* parent = nullptr);
    ~VaultJob() override;

    /// Starts `work` unless a job is still running; false then.
    bool start(std::function<bool()> work);
    bool isRunning() const { return m_thread != nullptr; }
    /// Blocks until a running job is done and delivers its finished() at once.
    void wait();

Q_SIGNALS:
    void finished(bool ok);

private:
    void complete(quint64 generation);

    QThread* m_thread = nullptr;
    quint64 m_generation = 0;
    bool m_result = false;
};
