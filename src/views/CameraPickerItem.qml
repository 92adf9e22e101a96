import QtQuick
import QtQuick.Controls
import Tovlane

// One camera in the popover's camera picker: its name as typed, the current
// one in bold; choosing it selects it.
MenuItem {
    id: pickerItem

    required property string name
    required property string cameraID
    required property int index
    required property ComboBox picker
    required property CameraStore store

    width: ListView.view.width
    text: name
    font.pixelSize: picker.font.pixelSize
    font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
    highlighted: picker.highlightedIndex === index
    hoverEnabled: picker.hoverEnabled
    onClicked: {
        picker.popup.close();
        store.selectedCameraID = cameraID;
    }

    // The style's label would take an "&" in the name for a mnemonic mark.
    contentItem: Text {
        text: pickerItem.text
        textFormat: Text.PlainText
        font: pickerItem.font
        color: pickerItem.down || pickerItem.highlighted ? pickerItem.palette.highlightedText : pickerItem.palette.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
