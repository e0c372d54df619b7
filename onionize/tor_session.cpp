#include "onionize/tor_session.h"

#include "onionize/onionize_os.h"
#include "onionize/port_owner.h"
#include "onionize/tor_bundle.h"
#include "onionize/tor_launcher.h"
#include "platform/data_locations.h"
#include "platform/file_ops.h"
#include "platform/startup_log.h"

#include <QDir>
#include <QProcess>

#include <cstdio>

TorSession::TorSession() = default;

TorSession::~TorSession() {
    stop();
}

bool TorSession::start(QString& refusal) {
    refusal.clear();
    // A Tor of this session that went away is cleaned up before anything starts anew.
    stop();
    m_refusal = TorRefusal::None;

    startupLog(QStringLiteral("tor: verify"));
    const TorBundleCheck check = verifyTorBundleForStart();
    const bool passed = check.status == TorBundleStatus::Passed;
    startupLog(QStringLiteral("tor: verify ") + (passed ? QStringLiteral("ok") : integrityReport(check)));
    if (!passed) {
        refusal = integrityReport(check);
        m_refusal = TorRefusal::Integrity;
        return false;
    }

    QString reason;
    switch (checkSocksPort(check, &reason)) {
    case TorPortFree: {
        startupLog(QStringLiteral("tor: start"));
        m_process.reset(startTor(check, refusal));
        if (!m_process) {
            startupLog(QStringLiteral("tor: start failed ") + refusal);
            m_refusal = TorRefusal::StartFailed;
            return false;
        }
        startupLog(QStringLiteral("tor: started"));
        m_torPid = m_process->processId();
        return true;
    }
    case TorPortVerified:
        // Another Onionize process started this Tor; it stays that process's to stop.
        std::fprintf(stderr, "Ruvo: reusing verified bundled tor on 127.0.0.1:%u\n",
                     static_cast<unsigned>(TorSocksPort));
        startupLog(QStringLiteral("tor: reuse"));
        m_torPid = listenerPid(TorSocksPort);
        return true;
    default:
        refusal = reason;
        m_refusal = TorRefusal::PortHeld;
        startupLog(QStringLiteral("tor: foreign ") + reason);
        return false;
    }
}

void TorSession::stop() {
    m_torPid = 0;
    stopTor(m_process.release());
}

void removeStaleTorData() {
    // Older versions kept Tor's data on the disk even where the session has a runtime folder in memory; Tor's
    // state, cached consensus and guard choice left there by a killed browser go too.
    for (const QString& runtime : {runtimeFolderPath(), diskRuntimeFolder()}) {
        const QString folder = runtime + QStringLiteral("/tor-data");
        // Never remove "through" a link planted at the folder's name.
        if (!runtime.isEmpty() && pathExists(folder) && !isLink(folder) && !torDataInUse(folder))
            QDir(folder).removeRecursively();
    }
}
