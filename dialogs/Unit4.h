#pragma once

#include <QDialog>

// The exit question. Created once at start-up and kept hidden until asked for.
class TFrmScegli : public QDialog {
    Q_OBJECT
public:
    explicit TFrmScegli(QWidget* parent = nullptr);
};

extern TFrmScegli* FrmScegli;
