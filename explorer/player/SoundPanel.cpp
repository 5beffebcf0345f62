// The player panel's sound settings: the pre-amplifier, equalizer and
// reverb in the chain between the converter and the wave output, the bar
// and needle meters and the spectrum behind it, and the labels, popups and
// clicks that choose among their presets, styles and modes.
#include "MainForm.h"

static_assert(int(dovrel::SpectrumKind::Bars) == skBars && int(dovrel::SpectrumKind::Lines) == skLines &&
                  int(dovrel::SpectrumKind::Peaks) == skPeaks && int(dovrel::SpectrumKind::Dots) == skDots &&
                  int(dovrel::SpectrumKind::Scroll) == skScroll && int(dovrel::SpectrumKind::VLines) == skVLines,
              "the spectrum kinds in the order of the display's own");

void TMainForm::CreateSoundSettings() {
  // Converter -> pre-amplifier -> equalizer -> reverb -> wave output ->
  // connector to the displays. All three effects start disabled.
  PreAmp = new TMMVolume(this);
  PreAmp->Name = L"PreAmp";
  EQ = new TMMEqualizer(this);
  EQ->Name = L"EQ";
  for (int i = 0; i < dovrel::kEqBands; ++i)
    EQ->SetFilter(i, dovrel::kEqBandEdges[i][0], dovrel::kEqBandEdges[i][1], 0);
  Reverb = new TMMReverb(this);
  Reverb->Name = L"Reverb";
  PreAmp->SetInput(PCMConverter);
  EQ->SetInput(PreAmp);
  Reverb->SetInput(EQ);
  WaveOut->SetInput(Reverb);
  CreateMeterDisplays();

  lblEQ->OnClick = bind(this, &TMainForm::lblEQClick);
  lblRev->OnClick = bind(this, &TMainForm::lblRevClick);
  for (TControl* c : std::initializer_list<TControl*>{MMLevelScale1, MMLevel1, MMLevel2, Meter1, Meter2})
    c->OnClick = bind(this, &TMainForm::Meter1Click);
  MMSpectrum1->OnClick = bind(this, &TMainForm::MMSpectrum1Click);
}

// The connector behind the wave output and the displays it feeds: bar
// meters with their scale and labels, the needle meters (hidden) and the
// spectrum.
void TMainForm::CreateMeterDisplays() {
  MMConnector1 = new TMMConnector(this);
  MMConnector1->Name = L"MMConnector1";
  MMConnector1->SetInput(WaveOut);

  auto label = [this](const wchar_t* name, const wchar_t* caption, int left, int top) {
    auto* l = new TLabel(this);
    l->Name = name;
    l->SetBounds(left, top, 12, 10);
    l->SetCaption(caption);
    l->Font.SetColor(clAqua);
    l->SetParent(MMPanel2);
    return l;
  };
  // Bar meters with their scale, right of the position bar; the needle
  // meters take the same space when shown.
  const int x = 424;
  Label2 = label(L"Label2", L"L", x, 5);
  Label3 = label(L"Label3", L"R", x, 15);
  MMLevel1 = new TMMLevel(this);
  MMLevel1->Name = L"MMLevel1";
  MMLevel1->Channel = 0;
  MMLevel1->SetBounds(x + 10, 6, 80, 8);
  MMLevel2 = new TMMLevel(this);
  MMLevel2->Name = L"MMLevel2";
  MMLevel2->Channel = 1;
  MMLevel2->SetBounds(x + 10, 16, 80, 8);
  MMLevelScale1 = new TMMLevelScale(this);
  MMLevelScale1->Name = L"MMLevelScale1";
  MMLevelScale1->SetBounds(x + 10, 25, 80, 8);
  Label4 = label(L"Label4", L"dB", x + 92, 23);
  Meter1 = new TMMMeter(this);
  Meter1->Name = L"Meter1";
  Meter1->Channel = 0;
  Meter1->SetBounds(x, 6, 50, 44);
  Meter2 = new TMMMeter(this);
  Meter2->Name = L"Meter2";
  Meter2->Channel = 1;
  Meter2->SetBounds(x + 52, 6, 50, 44);
  for (TControl* c : std::initializer_list<TControl*>{MMLevel1, MMLevel2, MMLevelScale1, Meter1, Meter2})
    c->SetParent(MMPanel2);
  for (TMMMeter* m : {Meter1, Meter2}) {
    m->SetVisible(false);
    m->SetEnabled(false);
  }

  MMSpectrum1 = new TMMSpectrum(this);
  MMSpectrum1->Name = L"MMSpectrum1";
  MMSpectrum1->FFTLength = 64;
  MMSpectrum1->SetBounds(x + 112, 10, 64, 36);
  MMSpectrum1->SetParent(MMPanel2);

  for (TMMLevelControl* m : std::initializer_list<TMMLevelControl*>{MMLevel1, MMLevel2, Meter1, Meter2})
    m->Attach(MMConnector1);
  MMSpectrum1->Attach(MMConnector1);
}

// The popups of the two labels: every equalizer preset, and "Normal" (no
// reverb) followed by every preset of Reverb.ini; each item's Tag is the
// preset it picks.
void TMainForm::BuildPresetPopups() {
  EQPopup = new TPopupMenu(this);
  for (int i = 0; i < dovrel::kEqPresets; ++i) {
    auto* m = new TMenuItem(this);
    m->SetCaption(dovrel::kEqualizerPresets[i].name);
    m->Tag = i;
    m->OnClick = bind(this, &TMainForm::mnuEQClick);
    EQPopup->Items()->Add(m);
  }
  lblEQ->PopupMenu = EQPopup;

  RevPopup = new TPopupMenu(this);
  for (size_t i = 0; i <= ReverbNames.size(); ++i) {
    auto* m = new TMenuItem(this);
    m->SetCaption(i == 0 ? L"Normal" : ReverbNames[i - 1]);
    m->Tag = static_cast<long long>(i);
    m->OnClick = bind(this, &TMainForm::mnuRevClick);
    RevPopup->Items()->Add(m);
  }
  lblRev->PopupMenu = RevPopup;
}

// ---- handlers

void TMainForm::EQSet() { Sound.EQSet(); }

void TMainForm::lblEQClick(TObject*) { Sound.NextEqualizer(); }

void TMainForm::mnuEQClick(TObject* Sender) {
  Sound.PickEqualizer(static_cast<int>(static_cast<TMenuItem*>(Sender)->Tag));
}

void TMainForm::lblRevClick(TObject* Sender) {
  if (Sender == lblRev) {
    Sound.NextReverb();
  } else {
    Sound.ApplyReverb();
  }
}

void TMainForm::mnuRevClick(TObject* Sender) {
  Sound.PickReverb(static_cast<int>(static_cast<TMenuItem*>(Sender)->Tag));
}

void TMainForm::Meter1Click(TObject* Sender) { Sound.MeterClick(Sender != nullptr); }

void TMainForm::MMSpectrum1Click(TObject* Sender) { Sound.SpectrumClick(Sender == MMSpectrum1); }

// ---- SoundView

void TMainForm::ShowEqualizer(const dovrel::EqPreset& preset) {
  lblEQ->SetCaption(preset.name);
  PreAmp->Gain = preset.preAmp;
  PreAmp->Enabled = preset.enabled;
  EQ->Enabled = preset.enabled;
  for (int i = 0; i < dovrel::kEqBands; ++i) EQ->SetGain(i, preset.gains[i]);
}

void TMainForm::ShowReverbOff() {
  lblRev->SetCaption(L"Normal");
  Reverb->Enabled = false;
}

void TMainForm::ShowReverb(const std::wstring& name) {
  lblRev->SetCaption(name);
  Reverb->LoadFromIniFile(ReverbIniPath, name);  // a section it cannot load keeps the parameters
  Reverb->Enabled = true;
}

void TMainForm::FlipMeters() {
  for (TControl* c : std::initializer_list<TControl*>{MMLevel1, MMLevel2, MMLevelScale1, Meter1, Meter2}) {
    c->SetEnabled(!c->Enabled());
    c->SetVisible(!c->Visible());
  }
  for (TControl* c :
       std::initializer_list<TControl*>{Label2, Label3, Label4, Label18, ledRate, ledBitRate, lblBitRate})
    c->SetVisible(!c->Visible());
}

void TMainForm::ShowSpectrum(dovrel::SpectrumKind kind, int numPeaks) {
  MMSpectrum1->Kind = static_cast<TMMSpectrumKind>(kind);
  MMSpectrum1->NumPeaks = numPeaks;
  MMSpectrum1->Invalidate();
}
