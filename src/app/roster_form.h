#pragma once
// The roster of the alarm messages ("值班名单…" in the alarm list): the contacts (a name, a mail
// address, a web hook and its form, active or not) and each shift's chain of them, as an
// administrator keeps them. Each change is checked as the service needs it, stored on the
// window's worker (the window never waits) and logged with the text before and after; what is
// refused says why and changes nothing.

#include "alarm/escalation.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TQueryChannel;
class TQueryWorker;

class TfmRoster : public QDialog {
    Q_OBJECT
public:
    TfmRoster(QWidget* Parent, TQueryWorker& Worker);
    ~TfmRoster() override;

    // Reads the contacts and the roster again; Done when shown (its text empty on success).
    void Reload(std::function<void(const QString&)> Done = nullptr);
    // Stores the contact of the fields (a new one unless a row was chosen and its name kept).
    void SaveContact(std::function<void(const QString&)> Done = nullptr);
    // Stores the chain of edChain for the shift of edShift.
    void SaveShift(std::function<void(const QString&)> Done = nullptr);
    // Fills the fields from the contact of Row (-1: empty fields for a new one).
    void ChooseContact(int Row);
    bool Known() const { return FKnown; }

    QTableWidget* tblContacts;
    QLineEdit* edName;
    QLineEdit* edMail;
    QLineEdit* edHook;
    QComboBox* cbHookForm;
    QCheckBox* chkActive;
    QPushButton* btnSaveContact;
    QTableWidget* tblShifts;
    QLineEdit* edShift;
    QLineEdit* edChain;
    QPushButton* btnSaveShift;
    QLabel* lbMessage;

private:
    void Fill();
    void Said(const QString& Error, const QString& Done, const std::function<void(const QString&)>& Then);
    std::unique_ptr<TQueryChannel> FChannel;
    std::vector<TContact> FContacts;
    std::vector<TRosterEntry> FRoster;
    qint64 FChosen = 0;
    bool FKnown = false;
};
