#include "app/error_handler.h"
#include "app/startup.h"

int main(int argc, char** argv)
{
    zemlo::app::ZemloApplication app(argc, argv);
    zemlo::app::setApplicationIdentity();
    zemlo::app::Application windows;
    windows.showMainWindow();
    return app.exec();
}
