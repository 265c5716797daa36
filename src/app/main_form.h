#pragma once
// The program's main window: workroom and time pickers, the three colour bars, the
// temperature field on the left and the humidity field on the right. It owns the one
// workroom layout model of the program.

#include "app/color_scale.h"
#include "app/panel.h"

#include <QPoint>

#include <memory>

class QComboBox;
class QLabel;
class QRadioButton;
class QToolButton;
class TDateTimePicker;
class TImage;
class TWorkRoomMachineLayout;

class TfmMain : public TPanel, public TColorScales {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* Parent = nullptr);
    ~TfmMain() override;

    // Controls, named as the window's design names them.
    TPanel* Panel1;
    QLabel* Label1;
    QComboBox* cbxWorkrooms;
    QLabel* Label2;
    TDateTimePicker* dtpFrom;
    QLabel* Label3;
    TDateTimePicker* dtpTo;
    QToolButton* sbtStartAnimation;
    QLabel* lbMaxDuration;
    QToolButton* sbtUpload;
    QLabel* lbDateTime;
    QLabel *lbT0, *lbT1;
    TImage* imgTempColorBar;
    QLabel *lbRH0, *lbRH1;
    TImage* imgRHColorBar;
    QLabel *lbAbsRH0, *lbAbsRH1;
    TImage* imgAbsRHColorBar;
    QLabel *lbTempIndicator, *lbRHIndicator, *lbAbsRHIndicator;
    QLabel* Label4;
    QToolButton* sbtMarkSuitable;
    TPanel* pnTemp;
    TPanel* Panel4;
    QLabel* Label5;
    TImage* imgTemp;
    TPanel* pnRH;
    TPanel* Panel5;
    QRadioButton* rbRalitviveRH;
    QRadioButton* rbAbsRH;
    QLabel* Label6;
    TImage* imgRH;

    TWorkRoomMachineLayout* Layout() const { return FLayout.get(); }
    bool FieldsShown = false;
    QPoint LastMousePos{-1, -1};

    // Event handlers, named after control and event.
    void FormCreate();
    void FormResize();
    void FormDestroy();
    void cbxWorkroomsChange();
    void dtpFromEditingDone();
    void sbtStartAnimationClick();
    void sbtUploadClick();
    void sbtMarkSuitableClick();
    void rbRalitviveRHClick();
    void imgTempColorBarResize();
    void imgRHColorBarResize();
    void imgAbsRHColorBarResize();
    void imgTempMouseEnter();
    void imgTempMouseLeave();
    void imgTempMouseMove(QPoint Pos);

private:
    void CreateControls();
    std::unique_ptr<TWorkRoomMachineLayout> FLayout;
};
