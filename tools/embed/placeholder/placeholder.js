// Shown by builds made without the page project.
const root = document.getElementById('root');
const title = document.createElement('h1');
title.textContent = 'Kelpo Desktop';
const note = document.createElement('p');
note.textContent = 'Bu derlemede arayüz bulunmuyor.';
root.append(title, note);
