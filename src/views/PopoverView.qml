pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// The popover's content: the selected camera's video over a one-line control
// bar. Commands go to `actions`; the only thing the view changes itself is the
// camera selection.
Pane {
    id: root

    required property CameraStore store
    // Which stream the popover shows: the sub-stream, or the main stream in its stead.
    required property ShownStream shownStream
    required property PopoverActions actions
    // In the window of a desktop without a tray, whose menu is the gear's.
    property bool inWindow: false

    readonly property StreamController stream: shownStream.shown

    // The toast after a snapshot: "Saved to Pictures", or why nothing was saved.
    property bool toastShown: false
    property string snapshotFailure: ""

    readonly property int cameraCount: store.cameraList.ids.length
    readonly property bool hasCameras: cameraCount > 0
    readonly property size videoFrame: videoFrameSize(stream.videoSize)

    // Landscape and square videos are 440 wide, portrait ones 460 high; no
    // video, or one without a height, counts as 16:9. Sizes are positive, so
    // Math.round rounds halves away from zero.
    function videoFrameSize(videoSize) {
        const ratio = videoSize.height > 0 ? videoSize.width / videoSize.height : 16 / 9;
        if (ratio >= 1)
            return Qt.size(440, Math.round(440 / ratio));
        return Qt.size(Math.round(460 * ratio), 460);
    }

    // The toast stays 1.5 s after each successful snapshot, a failure 4 s so
    // its reason can be read; a later snapshot does not cancel the earlier reset.
    function takeSnapshot() {
        snapshotFailure = actions.snapshot();
        toastShown = true;
        toastReset.createObject(root, {
            interval: snapshotFailure === "" ? 1500 : 4000
        });
    }

    padding: 8
    implicitWidth: Math.max(300, videoFrame.width + 16)
    contentHeight: content.implicitHeight

    Shortcut {
        sequence: "F"
        autoRepeat: false
        enabled: fullscreenButton.enabled
        onActivated: root.actions.fullscreen()
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        spacing: 8

        Item {
            id: videoArea

            objectName: "videoArea"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: root.videoFrame.width
            Layout.preferredHeight: root.videoFrame.height

            Rectangle {
                anchors.fill: parent
                color: "black"
            }

            // Behind the video: the surface and the overlay take no mouse
            // input, so the whole area answers double-clicks and hovering.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onDoubleClicked: {
                    if (root.hasCameras)
                        root.actions.fullscreen();
                }
                ToolTip.visible: containsMouse
                ToolTip.delay: 1000
                ToolTip.text: qsTr("Double-click for fullscreen")
            }

            Item {
                objectName: "videoContent"
                anchors.fill: parent
                visible: root.hasCameras

                VideoSurface {
                    anchors.fill: parent
                    stream: root.stream
                }

                StatusOverlay {
                    anchors.fill: parent
                    stream: root.stream
                    compact: true
                }

                Rectangle {
                    objectName: "savedToast"
                    anchors.centerIn: parent
                    // Fades in and out; hidden once faded, so it never covers the picture.
                    opacity: root.toastShown ? 1 : 0
                    visible: root.toastShown || opacity > 0
                    width: Math.min(toastLabel.implicitWidth + 24, parent.width - 16)
                    height: toastLabel.implicitHeight + 12
                    radius: height / 2
                    color: Qt.rgba(0.15, 0.15, 0.15, 0.7)

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 200
                        }
                    }

                    Row {
                        id: toastLabel

                        anchors.centerIn: parent
                        spacing: 6

                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: root.snapshotFailure === "" ? "icons/saved.svg" : "icons/warning.svg"
                            sourceSize.width: 14
                            sourceSize.height: 14
                        }
                        Text {
                            objectName: "toastText"
                            width: Math.min(implicitWidth, root.videoFrame.width - 64)
                            text: root.snapshotFailure === "" ? qsTr("Saved to Pictures") : qsTr("Not saved: %1").arg(root.snapshotFailure)
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            elide: Text.ElideMiddle
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: !root.hasCameras
                spacing: 10

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "icons/add-camera.svg"
                    sourceSize.width: 32
                    sourceSize.height: 32
                    opacity: 0.7
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No camera configured")
                    color: "white"
                    font.pixelSize: 13
                }
                Button {
                    objectName: "addCameraButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Add Camera…")
                    highlighted: true
                    onClicked: root.actions.settings()
                }
            }

            // Rounds the corners by covering them with the popover's background.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: 12
                color: "transparent"
                border.width: 4
                border.color: root.palette.window
            }

            Component {
                id: toastReset

                Timer {
                    interval: 1500
                    running: true
                    onTriggered: {
                        root.toastShown = false;
                        destroy();
                    }
                }
            }
        }

        RowLayout {
            objectName: "controlBar"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            spacing: 12

            // Long names give way to the buttons and end in "…".
            Label {
                objectName: "cameraName"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels
                visible: root.cameraCount === 1
                text: root.store.cameraList.selectedName
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            ComboBox {
                id: cameraPicker

                objectName: "cameraPicker"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                visible: root.cameraCount >= 2
                model: root.store.cameraList
                textRole: "name"
                valueRole: "cameraID"
                currentIndex: count > 0 ? indexOfValue(root.store.selectedCameraID) : -1
                font.pixelSize: 14
                Accessible.name: qsTr("Camera")
                onActivated: root.store.selectedCameraID = currentValue

                // A text field cannot elide.
                contentItem: Text {
                    objectName: "pickerText"
                    topPadding: 4
                    bottomPadding: 4
                    leftPadding: 4 - cameraPicker.padding
                    rightPadding: 4 - cameraPicker.padding
                    text: cameraPicker.displayText
                    textFormat: Text.PlainText
                    font: cameraPicker.font
                    color: cameraPicker.palette.buttonText
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                // The cameras, then the way to see them all at once.
                popup: Popup {
                    y: cameraPicker.height
                    width: Math.max(cameraPicker.width, 180)
                    height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, root.height)
                    padding: 1

                    contentItem: Column {
                        ListView {
                            width: parent.width
                            height: Math.min(contentHeight, root.height - 60)
                            clip: true
                            model: cameraPicker.popup.visible ? root.store.cameraList : null
                            currentIndex: cameraPicker.highlightedIndex
                            ScrollIndicator.vertical: ScrollIndicator {
                            }

                            delegate: CameraPickerItem {
                                picker: cameraPicker
                                store: root.store
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 1
                            color: cameraPicker.palette.mid
                        }
                        ItemDelegate {
                            objectName: "allCamerasPickerItem"
                            width: parent.width
                            text: qsTr("All Cameras")
                            font.pixelSize: cameraPicker.font.pixelSize
                            onClicked: {
                                cameraPicker.popup.close();
                                root.actions.allCameras();
                            }
                        }
                    }

                    background: Rectangle {
                        color: cameraPicker.palette.window
                        border.color: cameraPicker.palette.mid
                    }
                }
            }

            Row {
                objectName: "liveIndicator"
                visible: root.stream.status === StreamController.Live
                spacing: 4

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: "red"
                }
                Label {
                    text: qsTr("LIVE")
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    opacity: 0.6
                }
            }

            Item {
                Layout.fillWidth: true
            }

            ToolButton {
                objectName: "snapshotButton"
                // A picture may outlive its camera: with none left there is nothing to save.
                enabled: root.hasCameras && root.stream.hasFrame
                display: AbstractButton.IconOnly
                text: qsTr("Save snapshot to Pictures")
                icon.name: "camera-photo"
                icon.source: "icons/camera.svg"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: text
                onClicked: root.takeSnapshot()
            }

            ToolButton {
                id: fullscreenButton

                objectName: "fullscreenButton"
                enabled: root.hasCameras
                display: AbstractButton.IconOnly
                text: qsTr("Fullscreen")
                icon.name: "view-fullscreen"
                icon.source: "icons/fullscreen.svg"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: text
                onClicked: root.actions.fullscreen()
            }

            ToolButton {
                id: gearButton

                objectName: "gearButton"
                display: AbstractButton.IconOnly
                text: qsTr("Settings and quit")
                icon.name: "preferences-system"
                icon.source: "icons/gear.svg"
                onClicked: gearMenu.open()

                // Opens upwards, clear of the button: pushed into the window
                // from below, it put "Quit Tovlane" under the pointer.
                Menu {
                    id: gearMenu

                    y: -implicitHeight

                    MenuItem {
                        objectName: "allCamerasItem"
                        // The tray's menu has it; a window has only this one.
                        visible: root.inWindow && root.cameraCount >= 2
                        height: visible ? implicitHeight : 0
                        text: qsTr("All Cameras")
                        onTriggered: root.actions.allCameras()
                    }
                    MenuItem {
                        objectName: "settingsItem"
                        text: qsTr("Settings…")
                        onTriggered: root.actions.settings()
                    }
                    MenuSeparator {
                    }
                    MenuItem {
                        objectName: "quitItem"
                        text: qsTr("Quit Tovlane")
                        onTriggered: root.actions.quit()
                    }
                }
            }
        }
    }
}
