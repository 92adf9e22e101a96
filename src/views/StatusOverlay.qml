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
    readonly property bool offersTrust: failed && stream.certificateToTrust !== ""
    readonly property int baseFontSize: compact ? 12 : 15

    // Elements fade in as the status changes and leave at once, so a stale
    // message never lingers over a live picture.
    component FadingLayer: Item {
        id: layer

        property bool shown: false
        readonly property bool windowShown: Window.window !== null && Window.window.visible

        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: shown

        // Animations do not advance in a hidden window: a change made while
        // it was hidden would otherwise play out stale when it is shown.
        Behavior on opacity {
            enabled: layer.windowShown

            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }
    }

    FadingLayer {
        id: connecting

        objectName: "connecting"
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
                running: parent.visible && connecting.windowShown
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
        objectName: "failurePanel"
        shown: overlay.failed

        // Dims a picture that is still shown; without one the black shows through.
        Rectangle {
            objectName: "failureBackground"
            anchors.fill: parent
            color: overlay.stream.hasFrame ? Qt.rgba(0, 0, 0, 0.6) : "transparent"
        }

        ColumnLayout {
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
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: overlay.width - 24
                text: overlay.stream.statusMessage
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
                visible: !overlay.offersTrust
                text: qsTr("Retrying…")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 10
            }
            // A certificate waits for the user: compared with the one the
            // camera's own settings show, it may be trusted from now on.
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.offersTrust
                text: qsTr("SHA-256 fingerprint")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 10
            }
            Text {
                objectName: "certificateFingerprint"
                Layout.alignment: Qt.AlignHCenter
                visible: overlay.offersTrust
                // 32 pairs of digits, in two lines of 16.
                text: overlay.stream.certificateToTrust.slice(0, 47) + "\n"
                      + overlay.stream.certificateToTrust.slice(48)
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
                visible: overlay.offersTrust
                text: qsTr("Trust This Camera")
                font.pixelSize: overlay.compact ? 12 : 14
                onClicked: overlay.stream.trustCertificate()
            }
        }
    }
}
