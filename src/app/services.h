#pragma once
// The program's own process-wide services, created in this order and torn down in the
// reverse one: the progress window (hidden), application identity and the per-user directory,
// the run log (first line "程序开始运行"), the busy indicator, the user session, the settings
// store loaded from its file, and the pool of the field computation. Tear-down thus stops the
// pool, saves the settings, releases the session and the busy indicator, ends the run log with
// "程序结束运行" and frees the progress window.

#include "app/progress_form.h"
#include "support/app_busy_ani.h"
#include "support/app_cfg.h"
#include "support/run_log.h"
#include "support/thread_pool.h"
#include "support/user_session.h"

#include <optional>

class TServices {
public:
    // Raises Exception (naming the file) when the run log or the settings file cannot be opened;
    // whatever was already up is torn down again.
    TServices();

private:
    TProgressFormLifetime FProgress;
    struct Identity {
        Identity();
    } FIdentity;
    TRunLogLifetime FRunLog;
    TAppBusyLifetime FBusy;
    TUserSessionLifetime FUserSession;
    TAppConfigLifetime FAppConfig;
    TProcThreadPoolLifetime FPool;
};
