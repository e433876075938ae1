#include "CommandLine.h"
#include "EditorProjectActions.h"
#include "NativeStandaloneWindow.h"
#include "PluginEditor.h"
#include "PluginHolderStart.h"
#include "QuitRequest.h"
#include "platform/SettingsFiles.h"
#include "instrument/VirtualInstrumentHost.h"
#include "project/ProjectFolders.h"
#include "processor/TanvoAudioProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
/** The program's application object: a scan worker, the windowed program, or, without a
    display, the program without a window. Everything here runs on the message thread. */
class StandaloneApp : public juce::JUCEApplication,
                      private tanvo::QuitRequest::Environment
{
public:
    StandaloneApp() = default;

    ~StandaloneApp() override
    {
        tanvo::setStandalonePluginHolder (nullptr);
        headlessHolder = nullptr;
        mainWindow = nullptr;
        settings.closeFiles();
    }

    const juce::String getApplicationName() override { return "Tanvo"; }
    const juce::String getApplicationVersion() override { return "0.3.5"; }

    void initialise (const juce::String& commandLine) override
    {
        if (tanvo::isScanWorkerCommandLine (commandLine))
        {
            // Nothing else in this mode: no display, no settings, no holder, no device. A damaged
            // settings file is left to the window's process, which can tell the user.
            scanWorkerMode = true;
            tanvo::leaveDamagedUserFilesInPlace (true);
            juce::MessageManager::callAsync ([this] { runScanWorkerAndQuit(); });
            return;
        }

        // Another instance holding the per-user files' locks holds the start back once, for all of them.
        boundedStart.emplace();

        // What an earlier run that crashed or was killed left of its opened projects.
        abandonedFolderSweep = std::make_unique<tanvo::project::AbandonedProjectFolderSweep>();

        if (hasDisplay())
        {
            // The window shows first and the device opens just after: opening it (a JACK client,
            // preparing the processor) takes longer than everything else at start together.
            savedSetupAtStart = settings.getUserSettings()->getXmlValue (tanvo::appSettingsKeys::audioSetup);
            auto holder = tanvo::createPluginHolderWithoutDevice (*settings.getUserSettings());
            tanvo::setStandalonePluginHolder (holder.get());
            const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

            mainWindow = nullptr;
            mainWindow = std::make_unique<tanvo::NativeStandaloneWindow> ("Tanvo", background, std::move (holder));
            mainWindow->setVisible (true);
            juce::MessageManager::callAsync ([this] { openDeviceOfShownWindow(); });

            if (commandLine.trim().isNotEmpty())
                juce::MessageManager::callAsync ([this, commandLine] { openProjectFromCommandLine (commandLine); });
        }
        else
        {
            headlessRun = true;
            headlessHolder = createPluginHolder();
            boundedStart.reset();
            tellUserFileNoticesWithoutWindow();
        }
    }

    void shutdown() override
    {
        if (scanWorkerMode)
            return;

        abandonedFolderSweep = nullptr;

        // Gives up the reload mark of an instrument reload still under way, too.
        if (auto* processor = getProductProcessor())
            processor->shutdownVirtualInstrument();

        // An instrument binary still loading holds the dynamic loader's lock for as long as its
        // start-up code takes, and so would much of what follows (ALSA unloading its libraries
        // with the device manager, JUCE closing its own, the process's exit).
        if (tanvo::VirtualInstrumentHost::isBinaryLoaderBusy())
            endWithoutWaitingForTheLoader();

        // The window stores its position and the holder the input mute; the device setup stays
        // the one the user chose.
        tanvo::destroyHolderKeepingChosenDevice (*settings.getUserSettings(), [this] {
            tanvo::setStandalonePluginHolder (nullptr);
            headlessHolder = nullptr;
            mainWindow = nullptr;
        });

        settings.saveIfNeeded();

        // Without a window the saves at the end can still be told.
        if (headlessRun)
            tellUserFileNoticesWithoutWindow();
    }

    void systemRequestedQuit() override
    {
        quitRequest.request();
    }

private:
    //==============================================================================
    static bool hasDisplay()
    {
        // Without DISPLAY, JUCE would try ":0.0"; the program runs without a window instead.
        const char* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            return false;

        return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
    }

    /** Without a window the notices of unreadable, unwritable and damaged settings files go to the
        terminal. */
    static void tellUserFileNoticesWithoutWindow()
    {
        if (tanvo::takeUnreadableUserFileNotice())
            std::cerr << "Settings file cannot be read: changes will not be kept." << std::endl;

        for (auto file = tanvo::takeUnwritableUserFileNotice(); file != juce::File(); file = tanvo::takeUnwritableUserFileNotice())
            std::cerr << "Settings file " << file.getFullPathName() << " cannot be written: changes will not be kept." << std::endl;

        for (auto file = tanvo::takeInUseUserFileNotice(); file != juce::File(); file = tanvo::takeInUseUserFileNotice())
            std::cerr << "Settings file " << file.getFullPathName() << " is in use by another instance: changes were not kept." << std::endl;

        for (auto kept = tanvo::takeDamagedUserFileNotice(); kept != juce::File(); kept = tanvo::takeDamagedUserFileNotice())
            std::cerr << "Settings file could not be read; it was kept as " << kept.getFullPathName() << std::endl;
    }

    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        auto start = tanvo::createPluginHolder (*settings.getUserSettings());
        tanvo::setStandalonePluginHolder (start.holder.get());
        noteDeviceStart (start);
        return std::move (start.holder);
    }

    void openDeviceOfShownWindow()
    {
        if (mainWindow == nullptr)
        {
            boundedStart.reset();
            return;
        }

        // The editor is drawn before the message thread waits for the device.
        if (auto* peer = mainWindow->getPeer())
            peer->performAnyPendingRepaintsNow();

        auto* editor = getProductEditor();
        const auto unchangedSession = editor != nullptr && ! editor->hasUnsavedChanges();

        noteDeviceStart (tanvo::openSavedDevice (*mainWindow->getPluginHolder(), *settings.getUserSettings(), savedSetupAtStart.get()));
        savedSetupAtStart.reset();

        // The device's inputs reach the session as part of the start, not as a change of the user's:
        // a session untouched before stays one without unsaved changes.
        if (auto* processor = getProductProcessor(); processor != nullptr && unchangedSession && getProductEditor() == editor)
            processor->storedStateSignature = editor->computeStateSignature();

        boundedStart.reset();
    }

    /** The rest of a shut-down, as far as it does not need the loader, and the process's end: the
        window goes and stores its position, the holder deletes the processor and stores the
        device state, the settings are saved and the run's own files removed; the holder's device
        manager is left to the end of the process. */
    [[noreturn]] void endWithoutWaitingForTheLoader()
    {
        tanvo::destroyHolderKeepingChosenDevice (*settings.getUserSettings(), [this] {
            tanvo::setStandalonePluginHolder (nullptr);
            auto holder = mainWindow != nullptr ? mainWindow->releasePluginHolder() : std::move (headlessHolder);
            mainWindow = nullptr;

            if (auto* programHolder = dynamic_cast<tanvo::ProgramPluginHolder*> (holder.get()))
                programHolder->shutDownKeepingDevices();

            // Never destroyed: the process ends first.
            juce::ignoreUnused (holder.release());
        });

        settings.closeFiles();
        std::fflush (nullptr);
        std::_Exit (getApplicationReturnValue());
    }

    void noteDeviceStart (const tanvo::DeviceStart& start)
    {
        if (start.deviceError.isEmpty())
            return;

        juce::MessageManager::callAsync ([this, error = start.deviceError] { showAudioInterfaceAlert (error); });
    }

    juce::StandalonePluginHolder* getHolder() const
    {
        if (mainWindow != nullptr)
            return mainWindow->getPluginHolder();

        return headlessHolder.get();
    }

    TanvoAudioProcessor* getProductProcessor() const
    {
        auto* holder = getHolder();
        return holder != nullptr ? dynamic_cast<TanvoAudioProcessor*> (holder->processor.get()) : nullptr;
    }

    TanvoAudioProcessorEditor* getProductEditor() const
    {
        return mainWindow != nullptr ? mainWindow->getProductEditor() : nullptr;
    }

    void showAudioInterfaceAlert (const juce::String& error)
    {
        const auto message = tanvo::makeAudioInterfaceAlertMessage (error);

        if (mainWindow == nullptr)
        {
            // An alert window needs a display; without one the reason goes to the terminal.
            std::cerr << tanvo::audioInterfaceAlertTitle << ": " << message << std::endl;
            return;
        }

        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (tanvo::audioInterfaceAlertTitle)
                                          .withMessage (message)
                                          .withButton ("OK"),
                                      nullptr);
    }

    void openProjectFromCommandLine (const juce::String& commandLine)
    {
        const auto project = tanvo::findProjectOnCommandLine (commandLine);

        if (project == juce::File())
            return;

        if (auto* editor = findEditor())
            editor->openProject (project);
    }

    void runScanWorkerAndQuit()
    {
        setApplicationReturnValue (tanvo::VirtualInstrumentHost::runScanWorker());
        juce::JUCEApplicationBase::quit();
    }

    //============================================================================== quit request
    bool dismissModalComponents() override
    {
        return juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }

    void requestQuitAfter (int milliseconds) override
    {
        juce::Timer::callAfterDelay (milliseconds, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }

    tanvo::EditorProjectActions* findEditor() override
    {
        return dynamic_cast<tanvo::EditorProjectActions*> (getProductEditor());
    }

    void quitNow() override
    {
        juce::JUCEApplicationBase::quit();
    }

    //==============================================================================
    std::optional<tanvo::UserFileStart> boundedStart; // from the first read of the settings until the device is open
    tanvo::ApplicationSettings settings;
    std::unique_ptr<juce::XmlElement> savedSetupAtStart; // read before the window, opened after it shows
    std::unique_ptr<tanvo::NativeStandaloneWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    std::unique_ptr<tanvo::project::AbandonedProjectFolderSweep> abandonedFolderSweep;
    tanvo::QuitRequest quitRequest { *this };
    bool scanWorkerMode = false;
    bool headlessRun = false;
};

/** The factory handed to JUCE's application main. */
juce::JUCEApplicationBase* createStandaloneApp()
{
    return new StandaloneApp();
}
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return createStandaloneApp();
}
