/*
 * Opens both connections in turn, then fills the workroom list and draws the selected room.
 */
#include "app/startup.h"

#include "app/main_form.h"
#include "app/message_box.h"
#include "data/dm.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QComboBox>

void ConnectSynchronously(TfmMain* Form) {
    // Tracks which connection the log should name; a failure while applying the settings is logged
    // under AppDB.
    TSQLConnection* current = &fmDM->AppDB;
    try {
        fmDM->ApplyConnectionSettings();
        for (TSQLConnection* c : {&fmDM->AppDB, &fmDM->ErpDB}) {
            current = c;
            c->Open();
        }
    } catch (const std::exception& e) {
        LogErrorFmt("数据库[%s]连接失败：%s", current->Name.toUtf8().constData(), e.what());
        ShowMessage(QStringLiteral("数据库连接失败，请查看程序日志。"));
        Form->close();
        // Leaves before the workrooms are loaded, which needs an open connection.
        return;
    }
    Form->LoadWorkrooms();
    // The index is -1 when no workroom is selected, and then nothing is drawn.
    if (Form->cbxWorkrooms->currentIndex() >= 0)
        Form->Redraw();
}
