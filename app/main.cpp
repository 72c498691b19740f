#include "app/MainForm.h"
#include "platform/AppFonts.h"
#include "platform/MessageBox.h"
#include "platform/QtComponentFactory.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TAppFonts::Register();
    TQtComponentFactory factory;
    std::unique_ptr<TForm1> form;
    TMessageBox::Guard([&] { form = std::make_unique<TForm1>(factory); });
    if (!form) {
        return 1;
    }
    form->show();
    return application.exec();
}
