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
    required property Settings settings
    required property LoginItem loginItem
    required property CameraFinder finder
    required property SubstreamFinder substreamFinder
    required property StreamController stream

    // Read by the window once, when it builds the view.
    property bool launchAtLogin: false
    // The camera chosen in the list and shown in the editor, empty for none.
    // Which camera the menu bar shows is the store's selection, not this.
    property string editingID: ""
    // "Find Cameras…" is open in place of the editor.
    property bool findingCameras: false

    readonly property bool shown: Window.visibility !== Window.Hidden
    // The edited camera while it exists: a camera removed elsewhere takes
    // its editor along. The ids are a JavaScript array here; Qt 6.4's qmllint
    // knows them only as QStringList, without the array's methods.
    readonly property string editorCameraID: store.cameraList.ids.includes(editingID) ? editingID : "" // qmllint disable type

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
        if (store.cameraList.ids.length === 0)
            editingID = store.add();
        if (editingID === "")
            editingID = store.selectedCameraID;
    }

    function addCamera() {
        edit(store.add());
    }

    function edit(cameraID) {
        findingCameras = false;
        editingID = cameraID;
    }

    // Nothing goes out on the network before this.
    function findCameras() {
        findingCameras = true;
        finder.findCameras();
    }

    // Up, Down, Home and End in the list open the camera they reach, as a
    // click does; false for any other key.
    function editByKey(key, modifiers) {
        const ids = store.cameraList.ids;
        if (ids.length === 0)
            return false;
        const current = ids.indexOf(editorCameraID); // qmllint disable type
        if (modifiers & Qt.AltModifier)
            return moveByKey(key, current);
        switch (key) {
        case Qt.Key_Up:
            edit(ids[Math.max(0, current - 1)]);
            return true;
        case Qt.Key_Down:
            edit(ids[Math.min(ids.length - 1, current + 1)]);
            return true;
        case Qt.Key_Home:
            edit(ids[0]);
            return true;
        case Qt.Key_End:
            edit(ids[ids.length - 1]);
            return true;
        default:
            return false;
        }
    }

    // Alt+Up and Alt+Down move the open camera in the list; it stays open.
    function moveByKey(key, current) {
        if (current < 0 || (key !== Qt.Key_Up && key !== Qt.Key_Down))
            return false;
        store.move(editorCameraID, key === Qt.Key_Up ? current - 1 : current + 1);
        return true;
    }

    function removeEditedCamera() {
        store.remove(editingID);
        const left = store.cameraList.ids;
        editingID = left.length > 0 ? left[0] : "";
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

    onShownChanged: {
        if (shown)
            appear();
    }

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
                    id: cameraList

                    objectName: "cameraList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: root.store.cameraList
                    activeFocusOnTab: true
                    // The list's own key handling would move only its current
                    // row; here every move also opens the camera.
                    keyNavigationEnabled: false
                    currentIndex: root.store.cameraList.ids.indexOf(root.editorCameraID) // qmllint disable type
                    onCurrentIndexChanged: {
                        if (currentIndex >= 0)
                            positionViewAtIndex(currentIndex, ListView.Contain);
                    }
                    Keys.onPressed: event => event.accepted = root.editByKey(event.key, event.modifiers)
                    ScrollBar.vertical: ScrollBar {
                    }

                    // While a row is dragged: where it would go.
                    property int dropRow: -1

                    // The row under a point of the scene, the last one below the rows.
                    function rowAt(scenePoint) {
                        const point = contentItem.mapFromItem(null, scenePoint.x, scenePoint.y);
                        const found = indexAt(point.x, Math.max(0, point.y));
                        return found >= 0 ? found : count - 1;
                    }

                    Rectangle {
                        objectName: "dropLine"
                        visible: cameraList.dropRow >= 0
                        width: cameraList.width
                        height: 2
                        color: cameraList.palette.highlight
                        y: {
                            const target = cameraList.itemAtIndex(cameraList.dropRow);
                            if (!target)
                                return 0;
                            const below = cameraList.dropRow > cameraList.currentIndex;
                            return target.mapToItem(cameraList, 0, below ? target.height : 0).y - height / 2;
                        }
                    }

                    delegate: ItemDelegate {
                        id: row

                        required property string cameraID
                        required property string name
                        required property bool selected

                        objectName: "cameraRow"
                        width: ListView.view.width
                        highlighted: cameraID === root.editingID
                        // No tab stop of its own: the list is one, and its
                        // current row, the open camera, holds the keyboard.
                        focusPolicy: Qt.NoFocus
                        opacity: reorder.active ? 0.5 : 1
                        onClicked: {
                            cameraList.forceActiveFocus(Qt.MouseFocusReason);
                            root.edit(cameraID);
                        }

                        // Dragging a row up or down the list moves its camera there.
                        DragHandler {
                            id: reorder

                            target: null
                            xAxis.enabled: false
                            // Not the list's scrolling: the drag is the row's.
                            grabPermissions: PointerHandler.CanTakeOverFromAnything
                            onActiveChanged: {
                                if (active) {
                                    cameraList.forceActiveFocus(Qt.MouseFocusReason);
                                    root.edit(row.cameraID);
                                    return;
                                }
                                if (cameraList.dropRow >= 0)
                                    root.store.move(row.cameraID, cameraList.dropRow);
                                cameraList.dropRow = -1;
                            }
                            onCentroidChanged: {
                                if (active)
                                    cameraList.dropRow = cameraList.rowAt(centroid.scenePosition);
                            }
                        }

                        contentItem: CameraRowContent {
                            name: row.name
                            shownInMenuBar: row.selected
                        }

                        Rectangle {
                            objectName: "rowFocusFrame"
                            anchors.fill: parent
                            anchors.margins: 2
                            visible: row.highlighted && cameraList.activeFocus
                            color: "transparent"
                            radius: 2
                            border.width: 1
                            border.color: row.palette.highlightedText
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
                        // Find Cameras hides the editor: nothing shows what "−" would remove.
                        enabled: root.editingID !== "" && !root.findingCameras
                        display: AbstractButton.IconOnly
                        text: qsTr("Remove camera")
                        icon.name: "list-remove"
                        icon.source: "icons/minus.svg"
                        onClicked: root.removeEditedCamera()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        objectName: "findCamerasButton"
                        Layout.preferredHeight: 22
                        padding: 2
                        leftPadding: 6
                        rightPadding: 6
                        text: qsTr("Find Cameras…")
                        checked: root.findingCameras
                        onClicked: root.findCameras()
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

                // Every camera's row builds its editor while it is the one
                // edited, so choosing another makes that one anew, its
                // password read again. A Repeater of one rather than a
                // Loader: Qt 6.4's Loader refuses components bound to the row.
                Repeater {
                    model: root.store.cameraList

                    delegate: Repeater {
                        id: editorSlot

                        required property string cameraID
                        required property string name
                        required property string url
                        required property string substream
                        required property string username
                        required property string onvif
                        required property bool notify
                        required property bool selected

                        model: cameraID === root.editorCameraID && !root.findingCameras ? 1 : 0

                        CameraEditor {
                            anchors.fill: parent
                            store: root.store
                            stream: root.stream
                            substreamFinder: root.substreamFinder
                            cameraID: editorSlot.cameraID
                            name: editorSlot.name
                            url: editorSlot.url
                            substream: editorSlot.substream
                            username: editorSlot.username
                            onvif: editorSlot.onvif
                            notify: editorSlot.notify
                            shownInMenuBar: editorSlot.selected
                        }
                    }
                }
                Label {
                    objectName: "noCameraText"
                    anchors.centerIn: parent
                    visible: root.editorCameraID === "" && !root.findingCameras
                    text: qsTr("Add a camera with the + button")
                    color: root.palette.placeholderText
                }
                FindCamerasView {
                    objectName: "findCameras"
                    anchors.fill: parent
                    visible: root.findingCameras
                    finder: root.finder
                    onFinished: addedCameraID => root.edit(addedCameraID !== "" ? addedCameraID : root.editingID)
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
                checked: root.settings.keepConnected
                onToggled: root.settings.keepConnected = checked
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
