#pragma once

#include <QDialog>

// The information window. Created once at start-up and kept hidden until asked for.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};

extern TForm2* Form2;
