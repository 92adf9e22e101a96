pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// The settings window's content: the camera list beside the editor of the
// camera chosen in it, and the general options below. Edits go straight to
// the store and the settings; the shell reacts to them on its own.
Pane {
    id: root

    required property CameraStore store
    // Settings: setValue(key, value)
    required property var settings
    // LaunchAtLogin: isEnabled(), setEnabled(enabled)
    required property var loginItem

    // Read by the window once, when it builds the view.
    property bool keepConnected: true
    property bool launchAtLogin: false
    // The camera chosen in the list and shown in the editor, empty for none.
    // Which camera the menu bar shows is the store's selection, not this.
    property string editingID: ""

    readonly property bool shown: Window.visibility !== Window.Hidden
    readonly property var cameras: store.cameraEntries
    readonly property string editorCameraID: cameras.some(camera => camera.id === editingID) ? editingID : ""
    // Reads the list too: the selection falls back to the first camera when
    // the list changes under it.
    readonly property string menuBarCameraID: {
        cameras;
        return store.selectedCameraID;
    }

    // One row of the camera list: the camera's name, and the menu-bar mark
    // on the camera the menu bar shows.
    component CameraRowContent: RowLayout {
        id: rowContent

        required property string name
        required property bool shownInMenuBar

        spacing: 6

        Image {
            source: "icons/video.svg"
            sourceSize.width: 16
            sourceSize.height: 16
        }
        Label {
            objectName: "rowName"
            Layout.fillWidth: true
            text: rowContent.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Image {
            objectName: "menuBarMark"
            visible: rowContent.shownInMenuBar
            source: "icons/menubar.svg"
            sourceSize.width: 16
            sourceSize.height: 16
            opacity: 0.7
            ToolTip.visible: markHover.hovered
            ToolTip.delay: 1000
            ToolTip.text: qsTr("Shown in the menu bar")

            HoverHandler {
                id: markHover
            }
        }
    }

    // Each showing: without cameras the first one is made and opened, else
    // the editor opens on the menu-bar camera unless one is chosen already.
    function appear() {
        if (cameras.length === 0)
            editingID = store.addCamera();
        if (editingID === "")
            editingID = menuBarCameraID;
    }

    function addCamera() {
        editingID = store.addCamera();
    }

    function removeEditedCamera() {
        store.removeCamera(editingID);
        editingID = cameras.length > 0 ? cameras[0].id : "";
    }

    function changeKeepConnected(enabled) {
        keepConnected = enabled;
        settings.setValue("keepConnected", enabled);
    }

    // A refused change shows what the login item says instead, and that
    // correction is applied like any other change.
    function changeLaunchAtLogin(enabled) {
        launchAtLogin = enabled;
        if (loginItem.setEnabled(enabled))
            return;
        const actual = loginItem.isEnabled();
        if (actual !== enabled)
            changeLaunchAtLogin(actual);
    }

    // Every camera gets an editor of its own, with its password loaded anew.
    function openEditor() {
        if (editorCameraID === "")
            editor.setSource("");
        else
            editor.setSource("CameraEditor.qml", {
                "store": store,
                "cameraID": editorCameraID
            });
    }

    onShownChanged: {
        if (shown)
            appear();
    }
    onEditorCameraIDChanged: openEditor()

    padding: 0
    implicitWidth: 680
    implicitHeight: 440

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: false
                Layout.preferredWidth: 190
                Layout.fillHeight: true
                spacing: 0

                ListView {
                    objectName: "cameraList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: root.cameras
                    ScrollBar.vertical: ScrollBar {
                    }

                    delegate: ItemDelegate {
                        id: row

                        required property var modelData

                        objectName: "cameraRow"
                        width: ListView.view.width
                        highlighted: modelData.id === root.editingID
                        onClicked: root.editingID = modelData.id

                        contentItem: CameraRowContent {
                            name: row.modelData.name
                            shownInMenuBar: row.modelData.id === root.menuBarCameraID
                        }
                    }
                }

                RowLayout {
                    Layout.margins: 4
                    spacing: 0

                    ToolButton {
                        objectName: "addButton"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 22
                        padding: 2
                        display: AbstractButton.IconOnly
                        text: qsTr("Add camera")
                        icon.name: "list-add"
                        icon.source: "icons/plus.svg"
                        onClicked: root.addCamera()
                    }
                    ToolButton {
                        objectName: "removeButton"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 22
                        padding: 2
                        enabled: root.editingID !== ""
                        display: AbstractButton.IconOnly
                        text: qsTr("Remove camera")
                        icon.name: "list-remove"
                        icon.source: "icons/minus.svg"
                        onClicked: root.removeEditedCamera()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: root.palette.mid
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Loader {
                    id: editor

                    objectName: "editor"
                    anchors.fill: parent
                }
                Label {
                    objectName: "noCameraText"
                    anchors.centerIn: parent
                    visible: root.editorCameraID === ""
                    text: qsTr("Add a camera with the + button")
                    color: root.palette.placeholderText
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: root.palette.mid
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 24

            CheckBox {
                objectName: "keepConnectedToggle"
                text: qsTr("Keep stream connected for instant view")
                checked: root.keepConnected
                onToggled: root.changeKeepConnected(checked)
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: qsTr("Stays connected in the background so the video appears the moment you click the menu bar icon. Turn off to save bandwidth.")
            }
            CheckBox {
                objectName: "launchAtLoginToggle"
                text: qsTr("Launch at login")
                checked: root.launchAtLogin
                onToggled: root.changeLaunchAtLogin(checked)
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
