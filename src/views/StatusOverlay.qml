import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// What the user sees over the video while there is no live picture: a spinner
// before the first picture, a small badge over a picture still shown, or the
// failure with its sentence. Shows nothing while the stream is live.
Item {
    id: overlay

    required property StreamController stream
    // Smaller fonts and controls in the popover than in fullscreen.
    property bool compact: false

    readonly property bool live: stream.status === StreamController.Live
    readonly property bool failed: stream.status === StreamController.Failed
    readonly property bool waiting: !live && !failed
    readonly property int baseFontSize: compact ? 12 : 15
    readonly property bool windowShown: Window.window !== null && Window.window.visible
    // Shown and drawn since: a change before the first frame of a window just
    // shown was made unseen too, and shows finished in that frame.
    property bool seen: false
    // The last failure as the panel shows it: kept while the panel fades
    // out, so it leaves as it was, its buttons still under the pointer.
    property string failureMessage
    property string failureCertificate
    property bool failureWaitsToTryAgain

    function noteFailure() {
        failureMessage = stream.statusMessage;
        failureCertificate = stream.certificateToTrust;
        failureWaitsToTryAgain = stream.waitsToTryAgain;
    }

    // Elements that come or go with a change of status fade in or out. A
    // hidden window does not advance its animations: a fade still running
    // (or about to start) when it is hidden ends there, and a change made
    // while it is hidden takes effect at once, so no stale fade plays when it
    // is shown again, as when the popover, rendered once unseen while the
    // first picture came, opens.
    component FadingLayer: Item {
        id: layer

        property bool shown: false
        required property bool seen

        function fadeTo(target) {
            fade.stop();
            if (!seen) {
                opacity = target;
                return;
            }
            fade.to = target;
            fade.start();
        }

        anchors.fill: parent
        opacity: 0
        visible: shown || opacity > 0
        onShownChanged: fadeTo(shown ? 1 : 0)
        // Ends even a fade whose start is still queued.
        onSeenChanged: {
            if (seen)
                return;
            fade.stop();
            opacity = shown ? 1 : 0;
        }
        Component.onCompleted: opacity = shown ? 1 : 0

        NumberAnimation {
            id: fade

            target: layer
            property: "opacity"
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    onWindowShownChanged: {
        if (!windowShown)
            seen = false;
    }
    // Another stream shown in place of the last (a sub-stream's or a main
    // stream's): the panel gives its failure, not the last one's.
    onStreamChanged: {
        if (stream.status === StreamController.Failed)
            noteFailure();
    }
    Component.onCompleted: {
        if (failed)
            noteFailure();
    }

    // Only until the first frame: not a call for every picture.
    // The first frame's scene is taken right after this, on the GUI thread
    // (frameSwapped would come from the render thread, across threads).
    Connections {
        function onAfterAnimating() {
            overlay.seen = overlay.windowShown;
        }

        target: overlay.Window.window
        enabled: overlay.windowShown && !overlay.seen
    }

    FadingLayer {
        id: connecting

        objectName: "connecting"
        seen: overlay.seen
        shown: overlay.waiting && !overlay.stream.hasFrame

        Column {
            anchors.centerIn: parent
            spacing: 8

            BusyIndicator {
                objectName: "spinner"
                anchors.horizontalCenter: parent.horizontalCenter
                width: overlay.compact ? 16 : 32
                height: width
                padding: 0
                // A spinner left running in a hidden window ticks Qt's
                // animation timer sixty times a second, all day.
                running: connecting.visible && overlay.windowShown
            }
            Text {
                text: qsTr("Connecting…")
                color: Qt.rgba(1, 1, 1, 0.8)
                font.pixelSize: overlay.baseFontSize
            }
        }
    }

    FadingLayer {
        objectName: "reconnecting"
        seen: overlay.seen
        shown: overlay.waiting && overlay.stream.hasFrame

        Rectangle {
            x: 8
            y: 8
            width: badgeLabel.implicitWidth + 16
            height: badgeLabel.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(0.15, 0.15, 0.15, 0.7)

            Row {
                id: badgeLabel

                anchors.centerIn: parent
                spacing: 4

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "icons/reconnecting.svg"
                    sourceSize.width: 12
                    sourceSize.height: 12
                }
                Text {
                    text: qsTr("Reconnecting…")
                    color: "white"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                }
            }
        }
    }

    FadingLayer {
        id: failurePanel

        objectName: "failurePanel"
        seen: overlay.seen
        shown: overlay.failed

        // Dims a picture that is still shown; without one the black shows through.
        Rectangle {
            objectName: "failureBackground"
            anchors.fill: parent
            color: overlay.stream.hasFrame ? Qt.rgba(0, 0, 0, 0.6) : "transparent"
        }

        ColumnLayout {
            id: failureColumn

            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            spacing: 6

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "icons/warning.svg"
                sourceSize.width: overlay.compact ? 20 : 32
                sourceSize.height: overlay.compact ? 20 : 32
            }
            Text {
                id: message

                objectName: "failureMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: overlay.width - 24
                text: overlay.failureMessage
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: overlay.baseFontSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            // Linux has no local-network permission page to open, so even a
            // blocked connection only says that it is retrying.
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.failureCertificate === "" && !overlay.failureWaitsToTryAgain
                text: qsTr("Retrying…")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 10
            }
            // A certificate waits for the user: compared with the one the
            // camera's own settings show, it may be trusted from now on.
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.failureCertificate !== ""
                text: qsTr("SHA-256 fingerprint")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 10
            }
            Text {
                objectName: "certificateFingerprint"
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.failureCertificate !== ""
                // 32 pairs of digits, in two lines of 16.
                text: overlay.failureCertificate.slice(0, 47) + "\n" + overlay.failureCertificate.slice(48)
                textFormat: Text.PlainText
                color: "white"
                font.family: "monospace"
                font.pixelSize: overlay.compact ? 10 : 12
                horizontalAlignment: Text.AlignHCenter
            }
            Button {
                objectName: "trustCertificateButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                visible: overlay.failureCertificate !== ""
                text: qsTr("Trust This Camera")
                font.pixelSize: overlay.compact ? 12 : 14
                onClicked: overlay.stream.trustCertificate()
            }
            // Refused credentials are not retried by themselves: each
            // attempt counts towards the camera locking the account.
            Button {
                objectName: "tryAgainButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                visible: overlay.failureWaitsToTryAgain
                text: qsTr("Try Again")
                font.pixelSize: overlay.compact ? 12 : 14
                onClicked: overlay.stream.tryAgain()
            }
        }

        // One failure followed by another: the old sentence fades out where
        // it stood while the new one fades in.
        Text {
            id: leavingMessage

            objectName: "leavingFailureMessage"
            x: failureColumn.x + message.x
            y: failureColumn.y + message.y
            width: message.width
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: overlay.baseFontSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0
            visible: opacity > 0
        }

        ParallelAnimation {
            id: messageCrossfade

            NumberAnimation {
                target: leavingMessage
                property: "opacity"
                from: 1
                to: 0
                duration: 200
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                target: message
                property: "opacity"
                from: 0
                to: 1
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        Connections {
            function onSeenChanged() {
                if (overlay.seen)
                    return;
                messageCrossfade.stop();
                leavingMessage.opacity = 0;
                message.opacity = 1;
            }

            target: overlay
        }
    }

    Connections {
        // Told of a new status before the panel's bindings read it.
        function onStatusChanged() {
            if (overlay.stream.status !== StreamController.Failed)
                return;
            const previous = overlay.failureMessage;
            const fromAnotherFailure = failurePanel.visible;
            overlay.noteFailure();
            if (!fromAnotherFailure || previous === overlay.failureMessage || !overlay.seen)
                return;
            leavingMessage.text = previous;
            messageCrossfade.restart();
        }

        target: overlay.stream
    }
}
