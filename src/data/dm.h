#pragma once
// The data module: the program's database connections and what works on them. It is created
// before the main window and lives until the end of the program.

#include <QObject>

class TfmDM : public QObject {
    Q_OBJECT
public:
    explicit TfmDM(QObject* Parent = nullptr);
    ~TfmDM() override;
};

// The one data module of the program (nullptr while none exists).
extern TfmDM* fmDM;
