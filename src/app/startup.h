#pragma once
// Bringing the database connections up once the main window is shown, then filling the
// workroom list and drawing the restored workroom.

class TfmMain;

// Opens AppDB and then ErpDB in the GUI thread. On failure the cause goes to the run log as
// "数据库[<connection>]连接失败：<message>", the user is told "数据库连接失败，请查看程序日志。" and
// the window closes.
void ConnectSynchronously(TfmMain* Form);
