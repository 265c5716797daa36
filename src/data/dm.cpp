#include "data/dm.h"

TfmDM* fmDM = nullptr;

TfmDM::TfmDM(QObject* Parent) : QObject(Parent) {
    setObjectName(QStringLiteral("fmDM"));
    fmDM = this;
}

TfmDM::~TfmDM() {
    if (fmDM == this)
        fmDM = nullptr;
}
