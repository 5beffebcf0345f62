// File drops: our data object read by our drop target, a whole drag through
// OLE, the WM_DROPFILES helper, and an exception in a drop handler; private
// drags, taken only by their own format and only from this process.
#include <gtest/gtest.h>

#include "dragdrop/dragdrop.h"

namespace {

class TDropForm : public TForm {
 public:
  TListBox* lbxTrans;
  TDropFileTarget* DropFileTarget3;
  TDropFileSource* DropSource1;
  std::vector<std::wstring> dropped;
  std::vector<std::wstring> droppedByMessage;
  POINT at{};

  explicit TDropForm(TComponent* owner) : TForm(owner, L"TDropForm") {
    // Away from the other tests' windows, and above them: the whole-drag
    // test drops wherever the pointer is.
    SetBounds(1000, 800, 250, 180);
    SetFormStyle(fsStayOnTop);
    lbxTrans = new TListBox(this);
    lbxTrans->SetParent(this);
    lbxTrans->SetAlign(alClient);
    DropFileTarget3 = new TDropFileTarget(this);
    DropFileTarget3->OnDrop = bind(this, &TDropForm::DropFileTarget3Drop);
    DropSource1 = new TDropFileSource(this);
    Messages(this, {{WM_DROPFILES, &TDropForm::WMDropFiles}});
  }
  void DropFileTarget3Drop(TObject*, TShiftState, POINT p, DWORD&) {
    dropped = DropFileTarget3->Files;
    at = p;
  }
  void WMDropFiles(TMessage& Msg) {
    HDROP drop = reinterpret_cast<HDROP>(Msg.WParam);
    droppedByMessage = DroppedFileNames(drop);
    DragFinish(drop);
  }
};

const std::vector<std::wstring> kFiles = {L"C:\\DATA\\Voice.dvf", L"C:\\음성\\편지 1.exe"};

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    form = NewForm<TDropForm>(Application);
    form->Show();
    form->DropFileTarget3->Register(form->lbxTrans);
  }
  void TearDown() override {
    form->DropFileTarget3->Unregister();
    Free(form);
  }
  TDropForm* form = nullptr;
};

TEST_F(DragDrop, OurDataObjectReachesTheTarget) {
  TDropFileSource source(nullptr);
  source.Files = kFiles;
  IDataObject* data = source.CreateDataObject();
  IDropTarget* target = form->DropFileTarget3->DropTarget();
  POINT origin = form->lbxTrans->ClientToScreen({0, 0});
  POINTL pt{origin.x + 5, origin.y + 7};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragEnter(data, MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_MOVE;  // a source that only moves: refused, copy drops only
  target->DragOver(MK_LBUTTON, pt, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(data, 0, pt, &effect), S_OK);
  EXPECT_EQ(form->dropped, kFiles);
  EXPECT_EQ(form->at.x, 5);
  EXPECT_EQ(form->at.y, 7);
  EXPECT_TRUE(form->DropFileTarget3->Files.empty());  // only during OnDrop
  // No files offered: nothing to accept.
  effect = DROPEFFECT_COPY;
  target->DragEnter(nullptr, MK_LBUTTON, pt, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  data->Release();
}

TEST_F(DragDrop, AnExceptionInTheDropHandlerIsShownAndStaysOnOurSide) {
  TRecordingResponder responder;
  TResponderScope scope(&responder);
  Application->SetTitle(L"Quillon");
  form->DropFileTarget3->OnDrop = [](TObject*, TShiftState, POINT, DWORD&) {
    throw Exception(L"이 파일 형태는 지원하지 않습니다!");
  };
  TDropFileSource source(nullptr);
  source.Files = kFiles;
  IDataObject* data = source.CreateDataObject();
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(form->DropFileTarget3->DropTarget()->Drop(data, 0, POINTL{0, 0}, &effect), S_OK);
  data->Release();
  ASSERT_EQ(responder.Boxes.size(), 1u);
  EXPECT_EQ(responder.Boxes[0].Caption, L"Quillon");
}

TEST_F(DragDrop, WmDropFilesCarriesTheNames) {
  TDropFileSource source(nullptr);
  source.Files = kFiles;
  IDataObject* data = source.CreateDataObject();
  FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&fmt, &medium), S_OK);
  data->Release();
  PostMessageW(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(medium.hGlobal), 0);
  for (int i = 0; i < 200 && form->droppedByMessage.empty(); ++i) {
    Application->ProcessMessages();
    Sleep(10);
  }
  EXPECT_EQ(form->droppedByMessage, kFiles);
}

TEST_F(DragDrop, AWholeDragThroughOleDropsOnTheControlUnderThePointer) {
  POINT p = form->lbxTrans->ClientToScreen({20, 20});
  SetCursorPos(p.x, p.y);
  form->DropSource1->Files = kFiles;
  bool sourceSawDrop = false;
  form->DropSource1->OnDrop = [&](TObject*) { sourceSawDrop = true; };
  // No button is down, so the drag drops at once where the pointer is.
  DWORD effect = form->DropSource1->Execute();
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_TRUE(sourceSawDrop);
  EXPECT_EQ(form->dropped, kFiles);
}

TEST_F(DragDrop, APrivateDragIsTakenOnlyByItsOwnFormatFromThisProcess) {
  TDropPrivateTarget rows(nullptr);
  rows.Format = L"Brindle test rows";
  int drops = 0;
  rows.OnDrop = [&](TObject*, TShiftState, POINT, DWORD&) { ++drops; };
  TDropPrivateSource source(nullptr);
  source.Format = rows.Format;
  TDropPrivateSource other(nullptr);
  other.Format = L"Brindle other rows";
  TDropFileSource files(nullptr);
  files.Files = kFiles;

  struct Case {
    IDataObject* data;
    DWORD effect;  // the effect the target answers
  } cases[] = {{source.CreateDataObject(), DROPEFFECT_COPY},
               {other.CreateDataObject(), DROPEFFECT_NONE},
               {files.CreateDataObject(), DROPEFFECT_NONE}};
  // The file target takes no private drag.
  DWORD effect = DROPEFFECT_COPY;
  form->DropFileTarget3->DropTarget()->DragEnter(cases[0].data, MK_LBUTTON, POINTL{0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  form->DropFileTarget3->Unregister();
  rows.Register(form->lbxTrans);
  for (Case& c : cases) {
    effect = DROPEFFECT_COPY;
    rows.DropTarget()->DragEnter(c.data, MK_LBUTTON, POINTL{0, 0}, &effect);
    EXPECT_EQ(effect, c.effect);
    effect = DROPEFFECT_COPY;
    rows.DropTarget()->Drop(c.data, 0, POINTL{0, 0}, &effect);
    EXPECT_EQ(effect, c.effect);
  }
  EXPECT_EQ(drops, 1);

  // The same format from another process: its id is not ours.
  FORMATETC fmt{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(rows.Format.c_str())), nullptr, DVASPECT_CONTENT,
                -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(cases[0].data->GetData(&fmt, &medium), S_OK);
  ASSERT_EQ(GlobalSize(medium.hGlobal), sizeof(DWORD));
  EXPECT_EQ(*static_cast<DWORD*>(GlobalLock(medium.hGlobal)), GetCurrentProcessId());
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  for (Case& c : cases) c.data->Release();

  // A whole drag through OLE onto the control under the pointer.
  POINT p = form->lbxTrans->ClientToScreen({20, 20});
  SetCursorPos(p.x, p.y);
  EXPECT_EQ(source.Execute(), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(drops, 2);
  EXPECT_EQ(other.Execute(), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(drops, 2);
  rows.Unregister();
}

}  // namespace
